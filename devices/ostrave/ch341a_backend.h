// The back end over a CH341A USB programmer in SPI mode.
//
// The library's instance reaches the device through libusb, or through a
// simulated CH341A while OSTRAVE_CH341A_SIM_CHIP is set
// (devices/sim/ch341a_sim_settings.h); the choice is made at each Enum and
// Open. Tests and benchmarks may hand it a USB seam of their own.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "devices/ostrave/backend.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch341a_report.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

class Ch341aBackend final : public Backend {
 public:
  Ch341aBackend();
  // Over `usb`, which must outlive the back end and its sessions.
  explicit Ch341aBackend(usb::UsbAccess& usb);
  ~Ch341aBackend() override;

  // The CH341As in SPI mode attached; with none, why is said once on
  // stderr (none found, or one jumpered to serial mode).
  int count() override;
  std::unique_ptr<Session> open(int index) override;
  std::shared_ptr<std::mutex> deviceLock(int index) override;

 private:
  usb::UsbAccess* access();
  std::shared_ptr<Ch341aLink> connect(usb::UsbAccess& usb, int index);
  void reportOpenFailure(usb::UsbStatus status, const char* step);

  usb::UsbAccess* fixed_ = nullptr;
  std::unique_ptr<usb::UsbAccess> simulated_;
  std::unique_ptr<usb::UsbAccess> libusb_;
  bool libusbFailed_ = false;
  // Per device: shared by the sessions open at once; gone when the last
  // one closes.
  struct Device {
    std::weak_ptr<Ch341aLink> link;
    usb::UsbAccess* access = nullptr;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  };
  Device& device(int index);

  std::mutex lock_;
  std::map<int, Device> devices_;
  FindingReporter findings_;
};

}  // namespace brevix::ostrave
