#include "tests/support/sim_settings.h"

#include <array>
#include <cstddef>

#include "tests/support/scoped_env.h"

namespace brevix::test {
namespace {

// In the order of SimSetting.
constexpr std::array kNames = {
    "OSTRAVE_BACKEND",
    "OSTRAVE_SIM_PLUG",
    "OSTRAVE_SIM_CHIP",
    "OSTRAVE_SIM_JEDEC",
    "OSTRAVE_SIM_SFDP",
    "OSTRAVE_SIM_STATUS",
    "OSTRAVE_SIM_FAULTS",
    "OSTRAVE_CH341A_SIM_CHIP",
    "OSTRAVE_CH341A_SIM_MODE",
    "OSTRAVE_CH341A_SIM_TIMES",
    "OSTRAVE_CH341A_SIM_REPORT",
    "OSTRAVE_CH341A_SIM_PROFILE",
    "OSTRAVE_CH347_SIM_CHIP",
    "OSTRAVE_CH347_SIM_MODEL",
    "OSTRAVE_CH347_SIM_PLUG",
    "OSTRAVE_CH347_SIM_TIMES",
    "OSTRAVE_CH347_SIM_REPORT",
    "OSTRAVE_CH347_SIM_PROFILE",
    "OSTRAVE_CH347_CLOCK",
    "OSTRAVE_FT232H_SIM_CHIP",
    "OSTRAVE_FT232H_SIM_MODEL",
    "OSTRAVE_FT232H_SIM_CHANNEL",
    "OSTRAVE_FT232H_SIM_PLUG",
    "OSTRAVE_FT232H_SIM_TIMES",
    "OSTRAVE_FT232H_SIM_REPORT",
    "OSTRAVE_FT232H_SIM_PROFILE",
    "OSTRAVE_FT232H_CLOCK",
    "OSTRAVE_FT232H_INTERFACE",
    "OSTRAVE_DEBUG",
    "BREVIX_USBFS_CH341A_CHIP",
    "BREVIX_USBFS_CH347_CHIP",
    "BREVIX_USBFS_FT232H_CHIP",
    "BREVIX_USBFS_FAULTS",
    "BREVIX_USBFS_UNPLUG_AFTER_BYTES",
    "BREVIX_USBFS_LOOSE_REPLIES",
};
static_assert(kNames.size() == static_cast<std::size_t>(SimSetting::usbfsLooseReplies) + 1);

}  // namespace

const char* simSettingName(SimSetting setting) { return kNames[static_cast<std::size_t>(setting)]; }

SimSettings::SimSettings(Values values) {
  for (const char* name : kNames) saved_.push_back(envValue(name));
  clear();
  for (const auto& [setting, value] : values) set(setting, value);
}

void SimSettings::clear() {
  for (const char* name : kNames) putEnv(name, std::nullopt);
}

SimSettings::~SimSettings() {
  for (std::size_t i = 0; i < kNames.size(); ++i) putEnv(kNames[i], saved_[i]);
}

SimSettings& SimSettings::set(SimSetting setting, const std::string& value) {
  putEnv(simSettingName(setting), value);
  return *this;
}

SimSettings& SimSettings::unset(SimSetting setting) {
  putEnv(simSettingName(setting), std::nullopt);
  return *this;
}

bool SimSettings::setLine(const std::string& line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  const std::string name = line.substr(0, equals);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (name == kNames[i]) {
      set(static_cast<SimSetting>(i), line.substr(equals + 1));
      return true;
    }
  }
  return false;
}

}  // namespace brevix::test
