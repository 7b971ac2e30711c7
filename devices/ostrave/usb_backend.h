// The back end over one kind of USB programmer in SPI mode (a
// UsbProgrammer): every device of its product ids attached, in their
// order.
//
// The library's instance reaches the devices through libusb, or through
// the programmer's simulator while the simulator's setting asks for it
// (OSTRAVE_CH341A_SIM_CHIP, OSTRAVE_CH347_SIM_CHIP); the choice is made at
// each Enum and Open. Tests and benchmarks may hand it a USB seam of their
// own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "devices/ostrave/backend.h"
#include "devices/ostrave/backend_report.h"
#include "devices/ostrave/usb_link.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

// What stands in for a programmer's devices while its setting asks for it.
struct UsbSimulator {
  bool (*requested)() = nullptr;  // null: the programmer has no simulator
  std::unique_ptr<usb::UsbAccess> (*make)() = nullptr;
};

class UsbBackend final : public Backend {
 public:
  explicit UsbBackend(const UsbProgrammer& programmer, UsbSimulator simulator = {});
  // Over `usb`, which must outlive the back end and its sessions.
  UsbBackend(const UsbProgrammer& programmer, usb::UsbAccess& usb);
  ~UsbBackend() override;

  // The devices attached; with none, why is noted (none found, or one in
  // a mode without SPI), and said once on stderr when asked.
  int count() override;
  std::unique_ptr<Session> open(int index) override;
  // The lock of the device the last Open of `index` reached: which device
  // an index names moves as devices come and go.
  std::shared_ptr<std::mutex> deviceLock(int index) override;

 private:
  enum class Step { Open, SetUp };
  // Device `index` of the attached ones: its product id and its index
  // among those of that id.
  struct Place {
    std::uint16_t product = 0;
    int index = 0;
  };
  // Per device: shared by the sessions open at once; gone when the last
  // one closes.
  struct Device {
    std::weak_ptr<UsbLink> link;
    usb::UsbAccess* access = nullptr;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  };

  std::optional<Place> place(usb::UsbAccess& usb, int index);
  usb::UsbAccess* access();
  std::shared_ptr<UsbLink> connect(usb::UsbAccess& usb, const Place& place);
  void reportOpenFailure(usb::UsbStatus status, Step step);
  Device& device(const Place& place);

  const UsbProgrammer& programmer_;
  UsbSimulator simulator_;
  usb::UsbAccess* fixed_ = nullptr;
  std::unique_ptr<usb::UsbAccess> simulated_;
  std::unique_ptr<usb::UsbAccess> libusb_;
  bool libusbFailed_ = false;
  std::string libusbError_;

  std::mutex lock_;
  std::map<std::uint32_t, Device> devices_;  // by product id << 16 | index
  std::map<int, std::uint32_t> opened_;      // Open's index -> the device it reached
  FindingReporter findings_;
};

}  // namespace brevix::ostrave
