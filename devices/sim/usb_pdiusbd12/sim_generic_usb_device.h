// A simulated generic USB device: 256 bytes of memory behind vendor control
// requests (IN reads wLength bytes from offset wValue, OUT writes its data
// stage there), and a bulk loop from PIPE01 back out of PIPE00.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/sim/usb_pdiusbd12/sim_usb_device.h"

namespace brevix::sim {

class SimGenericUsbDevice final : public SimUsbDevice {
 public:
  static constexpr std::size_t kMemorySize = 256;

  SimGenericUsbDevice() : SimUsbDevice(0, 1) {}

  void SetMemory(std::size_t offset, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Memory(std::size_t offset, std::size_t length) const;

 protected:
  std::uint32_t ServeControl(platform::usb::Request& request, std::uint32_t limit,
                             std::uint32_t& error) override;

 private:
  std::uint32_t VendorIn(platform::usb::Request& request, std::uint32_t limit,
                         std::uint32_t& error);
  std::uint32_t VendorOut(const platform::usb::Request& request, std::uint32_t limit,
                          std::uint32_t& error);

  std::array<std::uint8_t, kMemorySize> memory{};
};

}  // namespace brevix::sim
