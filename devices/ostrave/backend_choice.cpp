#include "devices/ostrave/backend_choice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "devices/ostrave/auto_backend.h"
#include "devices/ostrave/backend_report.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch347_link.h"
#include "devices/ostrave/ft232h_link.h"
#include "devices/ostrave/ostrave.h"
#include "devices/ostrave/sim_backend.h"
#include "devices/ostrave/usb_backend.h"
#include "devices/sim/ch341a_sim_settings.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/ch347_sim_settings.h"
#include "devices/sim/ch347_usb_sim.h"
#include "devices/sim/ft232h_sim_settings.h"
#include "devices/sim/ft232h_usb_sim.h"

namespace brevix::ostrave {
namespace {

template <typename Bus>
std::unique_ptr<usb::UsbAccess> simulated() {
  return std::make_unique<Bus>();
}

// A USB programmer, with the simulator that stands in for its devices
// while its setting asks for one.
struct UsbRow {
  const UsbProgrammer* programmer;
  UsbSimulator simulator;
};

// The USB back ends, each by its programmer's tag, in the order auto
// prefers them.
constexpr UsbRow kUsbProgrammers[] = {
    {.programmer = &kCh347Programmer,
     .simulator = {.requested = sim::ch347SimRequested, .make = simulated<sim::SimCh347Usb>}},
    {.programmer = &kFt232hProgrammer,
     .simulator = {.requested = sim::ft232hSimRequested, .make = simulated<sim::SimFt232hUsb>}},
    {.programmer = &kCh341aProgrammer,
     .simulator = {.requested = sim::ch341aSimRequested, .make = simulated<sim::SimCh341aUsb>}},
};
constexpr std::string_view kSimBackend = "sim";
constexpr std::string_view kAutoBackend = "auto";
constexpr std::string_view kDefaultBackend = kSimBackend;

std::unique_ptr<Backend> usbBackend(const UsbRow& row) {
  return std::make_unique<UsbBackend>(*row.programmer, row.simulator);
}

std::unique_ptr<Backend> make(std::string_view name) {
  if (name == kSimBackend) return std::make_unique<SimBackend>();
  if (name == kAutoBackend) {
    std::vector<std::unique_ptr<Backend>> kinds;
    for (const UsbRow& row : kUsbProgrammers) kinds.push_back(usbBackend(row));
    return std::make_unique<AutoBackend>(std::move(kinds));
  }
  for (const UsbRow& row : kUsbProgrammers) {
    if (name == row.programmer->tag) return usbBackend(row);
  }
  return nullptr;
}

// "sim, ch341a, ch347, auto".
std::string knownNames() {
  std::vector<std::string> usb;
  for (const UsbRow& row : kUsbProgrammers) usb.emplace_back(row.programmer->tag);
  std::sort(usb.begin(), usb.end());
  std::string names(kSimBackend);
  for (const std::string& tag : usb) names += ", " + tag;
  return names + ", " + std::string(kAutoBackend);
}

}  // namespace

BackendChoice::BackendChoice() = default;
BackendChoice::~BackendChoice() = default;

Backend* BackendChoice::chosen() {
  const char* value = std::getenv("OSTRAVE_BACKEND");
  std::string name = value != nullptr && value[0] != '\0' ? value : std::string(kDefaultBackend);
  if (auto made = made_.find(name); made != made_.end()) return made->second.get();
  std::unique_ptr<Backend> backend = make(name);
  if (!backend) {
    std::string why = "OSTRAVE_BACKEND '" + name + "' is unknown (known: " + knownNames() +
                      "); no programmer";
    noteOpenFinding(OSTRAVE_ERROR_NO_PROGRAMMER, why);
    reportOnce(name, why);
    return nullptr;
  }
  return (made_[name] = std::move(backend)).get();
}

void BackendChoice::reportOnce(const std::string& name, const std::string& why) {
  if (name == lastReported_ || !diagnosticsAsked()) return;
  lastReported_ = name;
  std::fprintf(stderr, "libostrave: %s\n", why.c_str());
}

}  // namespace brevix::ostrave
