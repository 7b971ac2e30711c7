#include "devices/sim/ch347_sim_settings.h"

#include <unistd.h>

#include <string>

#include "devices/usb/ch347_protocol.h"

namespace brevix::sim {
namespace ch347 = usb::ch347;
namespace {

constexpr const char* kDevice = "CH347";
constexpr const char* kChipVariable = "OSTRAVE_CH347_SIM_CHIP";
constexpr const char* kModelVariable = "OSTRAVE_CH347_SIM_MODEL";
constexpr const char* kPlugVariable = "OSTRAVE_CH347_SIM_PLUG";
constexpr const char* kTimesVariable = "OSTRAVE_CH347_SIM_TIMES";
constexpr const char* kReportVariable = "OSTRAVE_CH347_SIM_REPORT";
constexpr const char* kProfileVariable = "OSTRAVE_CH347_SIM_PROFILE";

Ch347Model modelFrom(const std::string& text) {
  if (text.empty() || text == "t" || text == "T") return Ch347Model::T;
  if (text == "f" || text == "F") return Ch347Model::F;
  reportBadSimSetting(kDevice, kModelVariable, text, "t or f; using t");
  return Ch347Model::T;
}

}  // namespace

std::uint16_t productIdOf(Ch347Model model) {
  return model == Ch347Model::F ? ch347::kCh347fProductId : ch347::kCh347tProductId;
}

int spiInterfaceOf(Ch347Model model) {
  return model == Ch347Model::F ? ch347::kCh347fInterface : ch347::kCh347tInterface;
}

bool ch347SimRequested() { return !environmentText(kChipVariable).empty(); }

std::string ch347SimReportPath() { return environmentText(kReportVariable); }

Ch347SimSettings ch347SimSettingsFromEnvironment() {
  Ch347SimSettings settings;
  settings.socket = usbSimSocketSettings(kDevice, kChipVariable, kTimesVariable);
  const std::string plug = environmentText(kPlugVariable);
  if (!plug.empty()) settings.socket.plugged = ::access(plug.c_str(), F_OK) == 0;
  settings.model = modelFrom(environmentText(kModelVariable));
  settings.profile = usbSimProfile(kDevice, kProfileVariable);
  return settings;
}

}  // namespace brevix::sim
