#include "devices/sim/ft232h_sim_settings.h"

#include <unistd.h>

namespace brevix::sim {
namespace ft232h = usb::ft232h;
namespace {

constexpr const char* kDevice = "FT232H";
constexpr const char* kChipVariable = "OSTRAVE_FT232H_SIM_CHIP";
constexpr const char* kModelVariable = "OSTRAVE_FT232H_SIM_MODEL";
constexpr const char* kChannelVariable = "OSTRAVE_FT232H_SIM_CHANNEL";
constexpr const char* kPlugVariable = "OSTRAVE_FT232H_SIM_PLUG";
constexpr const char* kTimesVariable = "OSTRAVE_FT232H_SIM_TIMES";
constexpr const char* kReportVariable = "OSTRAVE_FT232H_SIM_REPORT";
constexpr const char* kProfileVariable = "OSTRAVE_FT232H_SIM_PROFILE";

Ft232hModel modelFrom(const std::string& text) {
  if (text.empty() || text == "232h") return Ft232hModel::Ft232h;
  if (text == "2232h") return Ft232hModel::Ft2232h;
  if (text == "4232h") return Ft232hModel::Ft4232h;
  reportBadSimSetting(kDevice, kModelVariable, text, "232h, 2232h or 4232h; using 232h");
  return Ft232hModel::Ft232h;
}

bool channelBFrom(const std::string& text, Ft232hModel model) {
  if (text.empty() || text == "A" || text == "a") return false;
  if ((text == "B" || text == "b") && model != Ft232hModel::Ft232h) return true;
  reportBadSimSetting(kDevice, kChannelVariable, text, "A, or B on a 2232h or 4232h; using A");
  return false;
}

}  // namespace

std::uint16_t productIdOf(Ft232hModel model) {
  switch (model) {
    case Ft232hModel::Ft2232h: return ft232h::kFt2232hProductId;
    case Ft232hModel::Ft4232h: return ft232h::kFt4232hProductId;
    case Ft232hModel::Ft232h: break;
  }
  return ft232h::kFt232hProductId;
}

const ft232h::Channel& wiredChannel(const Ft232hSimSettings& settings) {
  return settings.channelB ? ft232h::kChannelB : ft232h::kChannelA;
}

bool ft232hSimRequested() { return !environmentText(kChipVariable).empty(); }

std::string ft232hSimReportPath() { return environmentText(kReportVariable); }

Ft232hSimSettings ft232hSimSettingsFromEnvironment() {
  Ft232hSimSettings settings;
  settings.socket = usbSimSocketSettings(kDevice, kChipVariable, kTimesVariable);
  const std::string plug = environmentText(kPlugVariable);
  if (!plug.empty()) settings.socket.plugged = ::access(plug.c_str(), F_OK) == 0;
  settings.model = modelFrom(environmentText(kModelVariable));
  settings.channelB = channelBFrom(environmentText(kChannelVariable), settings.model);
  settings.profile = usbSimProfile(kDevice, kProfileVariable);
  return settings;
}

}  // namespace brevix::sim
