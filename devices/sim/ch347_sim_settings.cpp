#include "devices/sim/ch347_sim_settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "devices/sim/ch347_protocol.h"

namespace brevix::sim {
namespace {

constexpr const char* kChipVariable = "OSTRAVE_CH347_SIM_CHIP";
constexpr const char* kModelVariable = "OSTRAVE_CH347_SIM_MODEL";
constexpr const char* kPlugVariable = "OSTRAVE_CH347_SIM_PLUG";
constexpr const char* kTimesVariable = "OSTRAVE_CH347_SIM_TIMES";
constexpr const char* kReportVariable = "OSTRAVE_CH347_SIM_REPORT";

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void reportBadOnce(const char* name, const std::string& text, const char* meant) {
  static std::mutex lock;
  static std::string lastReported;
  std::lock_guard guard(lock);
  std::string key = std::string(name) + "=" + text;
  if (key == lastReported) return;
  lastReported = key;
  std::fprintf(stderr, "simulated CH347: %s '%s' is not %s\n", name, text.c_str(), meant);
}

Ch347Model modelFrom(const std::string& text) {
  if (text.empty() || text == "t" || text == "T") return Ch347Model::T;
  if (text == "f" || text == "F") return Ch347Model::F;
  reportBadOnce(kModelVariable, text, "t or f; using t");
  return Ch347Model::T;
}

ChipTimes timesFrom(const std::string& text) {
  if (text.empty() || text == "typical") return ChipTimes::Typical;
  if (text == "maximum") return ChipTimes::Maximum;
  reportBadOnce(kTimesVariable, text, "typical or maximum; using typical");
  return ChipTimes::Typical;
}

}  // namespace

std::uint16_t productIdOf(Ch347Model model) {
  return model == Ch347Model::F ? ch347::kCh347fProductId : ch347::kCh347tProductId;
}

int spiInterfaceOf(Ch347Model model) {
  return model == Ch347Model::F ? ch347::kCh347fInterface : ch347::kCh347tInterface;
}

bool ch347SimRequested() { return !variable(kChipVariable).empty(); }

std::string ch347SimReportPath() { return variable(kReportVariable); }

Ch347SimSettings ch347SimSettingsFromEnvironment() {
  Ch347SimSettings settings;
  settings.socket = simSettingsFromEnvironment();
  settings.socket.chipPaths.clear();
  std::string chips = variable(kChipVariable);
  if (!chips.empty()) settings.socket.chipPaths = splitList(chips);
  settings.socket.faults.clear();
  settings.socket.times = timesFrom(variable(kTimesVariable));
  std::string plug = variable(kPlugVariable);
  if (!plug.empty()) settings.socket.plugged = ::access(plug.c_str(), F_OK) == 0;
  settings.model = modelFrom(variable(kModelVariable));
  return settings;
}

}  // namespace brevix::sim
