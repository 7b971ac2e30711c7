// A simulated PDIUSBD12 board: endpoint 3 (PIPE03) takes data and endpoint 2
// (PIPE02) sends it back; the interface answers the two driver requests
// whose input is the driver's request block (wValue, the constant 6, the
// data address, wIndex), which it decodes and records without reading the
// data behind the address.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/sim/usb_pdiusbd12/sim_usb_device.h"

namespace brevix::sim {

struct SimPdiusbd12Command {
  std::uint32_t code = 0;
  std::uint32_t value = 0;
  std::uint32_t fixed = 0;
  std::uintptr_t data = 0;
  std::uint32_t index = 0;
};

class SimPdiusbd12Device : public SimUsbDevice {
 public:
  static constexpr int kReadEndpoint = 2;
  static constexpr int kWriteEndpoint = 3;
  static constexpr std::uint32_t kCommandCodes[] = {0x8000200C, 0x80002010};
  // value, fixed, data address, index; packed.
  static constexpr std::uint32_t kBlockSize = 12 + sizeof(void*);

  SimPdiusbd12Device() : SimUsbDevice(kReadEndpoint, kWriteEndpoint) {}

  std::vector<SimPdiusbd12Command> Commands() const;

 protected:
  std::uint32_t ServeControl(platform::usb::Request& request, std::uint32_t limit,
                             std::uint32_t& error) override;

 private:
  std::vector<SimPdiusbd12Command> commands;
};

}  // namespace brevix::sim
