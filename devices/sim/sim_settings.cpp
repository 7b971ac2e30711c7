#include "devices/sim/sim_settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace brevix::sim {
namespace {

std::string variable(const char* name) { return environmentText(name); }

void reportOnce(const std::string& text) {
  static std::mutex lock;
  static std::string lastReported;
  std::lock_guard guard(lock);
  if (text == lastReported) return;
  lastReported = text;
  std::fprintf(stderr, "simulated programmer: %s\n", text.c_str());
}

std::optional<unsigned long> number(const std::string& text, int base, unsigned long most) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || value > most || text[0] == '-') return std::nullopt;
  return value;
}

std::optional<std::uint32_t> statusFrom(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t status = 0;
  std::size_t start = 0;
  for (int reg = 0; reg < 3; ++reg) {
    std::size_t comma = text.find(',', start);
    auto value = number(text.substr(start, comma == std::string::npos ? comma : comma - start), 0,
                        0xFF);
    if (!value) break;
    status |= static_cast<std::uint32_t>(*value) << (8 * reg);
    if (comma == std::string::npos) return status;
    start = comma + 1;
  }
  reportOnce("OSTRAVE_SIM_STATUS '" + text + "' is not one to three bytes; using the power-on value");
  return std::nullopt;
}

std::vector<std::uint32_t> jedecIdsFrom(const std::string& text) {
  std::vector<std::uint32_t> ids;
  if (text.empty()) return ids;
  for (std::string entry : splitList(text)) {
    if (entry.size() > 2 && entry[0] == '0' && (entry[1] == 'x' || entry[1] == 'X')) {
      entry = entry.substr(2);
    }
    auto id = number(entry, 16, 0xFFFFFF);
    if (!id || entry.size() != 6) {
      reportOnce("OSTRAVE_SIM_JEDEC '" + text + "' is not six hex digits (or a ':' list of them); "
                 "using the Winbond part of each file's size");
      return {};
    }
    ids.push_back(static_cast<std::uint32_t>(*id));
  }
  return ids;
}

}  // namespace

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

SocketSettings SimSettings::socket(std::size_t index) const {
  SocketSettings socket;
  if (index < chipPaths.size()) socket.chipPath = chipPaths[index];
  if (jedecIds.size() == 1) socket.jedecId = jedecIds[0];
  if (jedecIds.size() > 1 && index < jedecIds.size()) socket.jedecId = jedecIds[index];
  socket.status = chipStatus;
  socket.sfdp = sfdp;
  socket.times = times;
  socket.failingErase = failingErase;
  socket.failingProgram = failingProgram;
  socket.hiddenLock = hiddenLock;
  return socket;
}

SimSettings simSettingsFromEnvironment() {
  SimSettings settings;
  std::string plug = variable("OSTRAVE_SIM_PLUG");
  settings.plugged = plug.empty() || ::access(plug.c_str(), F_OK) == 0;
  std::string chips = variable("OSTRAVE_SIM_CHIP");
  if (!chips.empty()) settings.chipPaths = splitList(chips);
  settings.jedecIds = jedecIdsFrom(variable("OSTRAVE_SIM_JEDEC"));
  settings.chipStatus = statusFrom(variable("OSTRAVE_SIM_STATUS"));
  settings.sfdp = variable("OSTRAVE_SIM_SFDP") != "off";
  settings.faults = variable("OSTRAVE_SIM_FAULTS");
  return settings;
}

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A set, not the last text alone: the settings of two programmers are read
// in turn at every USB call, and two bad texts would take turns on stderr.
void reportBadSimSetting(const char* device, const char* name, const std::string& text, const char* meant) {
  static std::mutex lock;
  static std::set<std::string> reported;
  std::lock_guard guard(lock);
  if (!reported.insert(std::string(device) + ":" + name + "=" + text).second) return;
  std::fprintf(stderr, "simulated %s: %s '%s' is not %s\n", device, name, text.c_str(), meant);
}

SimSettings usbSimSocketSettings(const char* device, const char* chipVariable, const char* timesVariable) {
  SimSettings settings = simSettingsFromEnvironment();
  settings.chipPaths.clear();
  const std::string chips = environmentText(chipVariable);
  if (!chips.empty()) settings.chipPaths = splitList(chips);
  settings.faults.clear();
  const std::string times = environmentText(timesVariable);
  if (times.empty() || times == "typical") {
    settings.times = ChipTimes::Typical;
  } else if (times == "maximum") {
    settings.times = ChipTimes::Maximum;
  } else {
    reportBadSimSetting(device, timesVariable, times, "typical or maximum; using typical");
    settings.times = ChipTimes::Typical;
  }
  return settings;
}

SimProfile usbSimProfile(const char* device, const char* profileVariable) {
  const std::string text = environmentText(profileVariable);
  if (text.empty()) return SimProfile::Calibrated;
  if (auto profile = profileNamed(text)) return *profile;
  reportBadSimSetting(device, profileVariable, text, "calibrated or ideal; using calibrated");
  return SimProfile::Calibrated;
}

}  // namespace brevix::sim
