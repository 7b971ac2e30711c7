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

void reportBadModeOnce(const std::string& text) {
  static std::mutex lock;
  static std::string lastReported;
  std::lock_guard guard(lock);
  if (text == lastReported) return;
  lastReported = text;
  std::fprintf(stderr, "simulated CH341A: %s '%s' is not spi, serial or mute; using spi\n",
               kModeVariable, text.c_str());
}

Ch341aSimMode modeFrom(const std::string& text) {
  if (text.empty()) return Ch341aSimMode::Spi;
  for (const auto& entry : kModes) {
    if (entry.name == text) return entry.mode;
  }
  reportBadModeOnce(text);
  return Ch341aSimMode::Spi;
}

}  // namespace

bool ch341aSimRequested() { return !variable(kChipVariable).empty(); }

Ch341aSimSettings ch341aSimSettingsFromEnvironment() {
  Ch341aSimSettings settings;
  settings.socket = simSettingsFromEnvironment();
  settings.socket.chipPaths.clear();
  std::string chips = variable(kChipVariable);
  if (!chips.empty()) settings.socket.chipPaths = splitList(chips);
  settings.socket.faults.clear();
  settings.mode = modeFrom(variable(kModeVariable));
  return settings;
}

}  // namespace brevix::sim
