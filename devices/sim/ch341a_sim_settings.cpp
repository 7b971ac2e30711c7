#include "devices/sim/ch341a_sim_settings.h"

#include <string>
#include <string_view>

namespace brevix::sim {
namespace {

constexpr const char* kDevice = "CH341A";
constexpr const char* kChipVariable = "OSTRAVE_CH341A_SIM_CHIP";
constexpr const char* kModeVariable = "OSTRAVE_CH341A_SIM_MODE";
constexpr const char* kTimesVariable = "OSTRAVE_CH341A_SIM_TIMES";
constexpr const char* kReportVariable = "OSTRAVE_CH341A_SIM_REPORT";
constexpr const char* kProfileVariable = "OSTRAVE_CH341A_SIM_PROFILE";

struct ModeName {
  std::string_view name;
  Ch341aSimMode mode;
};

constexpr ModeName kModes[] = {
    {.name = "spi", .mode = Ch341aSimMode::Spi},
    {.name = "serial", .mode = Ch341aSimMode::Serial},
    {.name = "mute", .mode = Ch341aSimMode::Mute},
};

Ch341aSimMode modeFrom(const std::string& text) {
  if (text.empty()) return Ch341aSimMode::Spi;
  for (const auto& entry : kModes) {
    if (entry.name == text) return entry.mode;
  }
  reportBadSimSetting(kDevice, kModeVariable, text, "spi, serial or mute; using spi");
  return Ch341aSimMode::Spi;
}

}  // namespace

bool ch341aSimRequested() { return !environmentText(kChipVariable).empty(); }

std::string ch341aSimReportPath() { return environmentText(kReportVariable); }

Ch341aSimSettings ch341aSimSettingsFromEnvironment() {
  Ch341aSimSettings settings;
  settings.socket = usbSimSocketSettings(kDevice, kChipVariable, kTimesVariable);
  settings.mode = modeFrom(environmentText(kModeVariable));
  settings.profile = usbSimProfile(kDevice, kProfileVariable);
  return settings;
}

}  // namespace brevix::sim
