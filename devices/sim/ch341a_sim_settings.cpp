#include "devices/sim/ch341a_sim_settings.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

namespace brevix::sim {
namespace {

constexpr const char* kChipVariable = "OSTRAVE_CH341A_SIM_CHIP";
constexpr const char* kModeVariable = "OSTRAVE_CH341A_SIM_MODE";
constexpr const char* kTimesVariable = "OSTRAVE_CH341A_SIM_TIMES";
constexpr const char* kReportVariable = "OSTRAVE_CH341A_SIM_REPORT";

struct ModeName {
  std::string_view name;
  Ch341aSimMode mode;
};

constexpr ModeName kModes[] = {
    {"spi", Ch341aSimMode::Spi}, {"serial", Ch341aSimMode::Serial}, {"mute", Ch341aSimMode::Mute}};

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void reportBadOnce(const char* variable, const std::string& text, const char* meant) {
  static std::mutex lock;
  static std::string lastReported;
  std::lock_guard guard(lock);
  std::string key = std::string(variable) + "=" + text;
  if (key == lastReported) return;
  lastReported = key;
  std::fprintf(stderr, "simulated CH341A: %s '%s' is not %s\n", variable, text.c_str(), meant);
}

Ch341aSimMode modeFrom(const std::string& text) {
  if (text.empty()) return Ch341aSimMode::Spi;
  for (const auto& entry : kModes) {
    if (entry.name == text) return entry.mode;
  }
  reportBadOnce(kModeVariable, text, "spi, serial or mute; using spi");
  return Ch341aSimMode::Spi;
}

ChipTimes timesFrom(const std::string& text) {
  if (text.empty() || text == "typical") return ChipTimes::Typical;
  if (text == "maximum") return ChipTimes::Maximum;
  reportBadOnce(kTimesVariable, text, "typical or maximum; using typical");
  return ChipTimes::Typical;
}

}  // namespace

bool ch341aSimRequested() { return !variable(kChipVariable).empty(); }

std::string ch341aSimReportPath() { return variable(kReportVariable); }

Ch341aSimSettings ch341aSimSettingsFromEnvironment() {
  Ch341aSimSettings settings;
  settings.socket = simSettingsFromEnvironment();
  settings.socket.chipPaths.clear();
  std::string chips = variable(kChipVariable);
  if (!chips.empty()) settings.socket.chipPaths = splitList(chips);
  settings.socket.faults.clear();
  settings.socket.times = timesFrom(variable(kTimesVariable));
  settings.mode = modeFrom(variable(kModeVariable));
  return settings;
}

}  // namespace brevix::sim
