// The back end over CH347 USB programmers in SPI mode: every CH347T in
// mode 1 (1a86:55db) attached, then every CH347F (1a86:55de).
//
// The library's instance reaches the devices through libusb, or through
// simulated CH347s while OSTRAVE_CH347_SIM_CHIP is set
// (devices/sim/ch347_sim_settings.h); the choice is made at each Enum and
// Open. Each new link starts at the clock OSTRAVE_CH347_CLOCK names.
// Tests and benchmarks may hand it a USB seam of their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "devices/ostrave/backend.h"
#include "devices/ostrave/ch341a_report.h"
#include "devices/ostrave/ch347_link.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

class Ch347Backend final : public Backend {
 public:
  Ch347Backend();
  // Over `usb`, which must outlive the back end and its sessions.
  explicit Ch347Backend(usb::UsbAccess& usb);
  ~Ch347Backend() override;

  // The CH347s attached; with none, that is said once on stderr.
  int count() override;
  std::unique_ptr<Session> open(int index) override;
  std::shared_ptr<std::mutex> deviceLock(int index) override;

 private:
  // Programmer `index` of the attached ones: its product id and its
  // index among those of that id.
  struct Place {
    std::uint16_t product = 0;
    int index = 0;
  };
  std::optional<Place> place(usb::UsbAccess& usb, int index);
  usb::UsbAccess* access();
  std::shared_ptr<Ch347Link> connect(usb::UsbAccess& usb, const Place& place);
  void reportOpenFailure(usb::UsbStatus status, const char* step);

  usb::UsbAccess* fixed_ = nullptr;
  std::unique_ptr<usb::UsbAccess> simulated_;
  std::unique_ptr<usb::UsbAccess> libusb_;
  bool libusbFailed_ = false;
  struct Device {
    std::weak_ptr<Ch347Link> link;
    usb::UsbAccess* access = nullptr;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  };
  Device& device(const Place& place);

  std::mutex lock_;
  std::map<std::uint32_t, Device> devices_;  // by product id << 16 | index
  std::map<int, std::uint32_t> opened_;      // Open's index -> the device it reached
  FindingReporter findings_{"ch347"};
};

}  // namespace brevix::ostrave
