// The back end over a CH341A USB programmer in SPI mode.
//
// The library's instance reaches the device through libusb, or through a
// simulated CH341A while OSTRAVE_CH341A_SIM_CHIP is set
// (devices/sim/ch341a_sim_settings.h); the choice is made at each Enum and
// Open. Tests and benchmarks may hand it a USB seam of their own.
#pragma once

#include <memory>
#include <string>

#include "devices/ostrave/backend.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch341a_report.h"
#include "devices/sim/usb_access.h"

namespace brevix::ostrave {

class Ch341aBackend final : public Backend {
 public:
  Ch341aBackend();
  // Over `usb`, which must outlive the back end and its sessions.
  explicit Ch341aBackend(sim::UsbAccess& usb);
  ~Ch341aBackend() override;

  // 1 when a CH341A in SPI mode is attached; otherwise 0, and why is said
  // once on stderr (none found, or one jumpered to serial mode).
  int count() override;
  std::unique_ptr<Session> open(int index) override;

 private:
  sim::UsbAccess* access();
  std::shared_ptr<Ch341aLink> connect(sim::UsbAccess& usb);
  void reportOpenFailure(sim::UsbStatus status, const char* step);

  sim::UsbAccess* fixed_ = nullptr;
  std::unique_ptr<sim::UsbAccess> simulated_;
  std::unique_ptr<sim::UsbAccess> libusb_;
  bool libusbFailed_ = false;
  // Shared by the sessions open at once; gone when the last one closes.
  std::weak_ptr<Ch341aLink> link_;
  sim::UsbAccess* linkAccess_ = nullptr;
  FindingReporter findings_;
};

}  // namespace brevix::ostrave
