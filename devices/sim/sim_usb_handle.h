// One open handle on a board of a simulated USB bus (sim_usb_bus.h):
// claiming the interface, the device descriptor, the vendor requests, the
// bulk transfers and exchanges on the board's modelled clock, the board's
// loss when it is unplugged, and the report of what a stretch of work on
// it cost. Its calls take the bus's lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/sim/model_clock.h"
#include "devices/sim/sim_usb_bus.h"
#include "devices/usb/usb_access.h"

namespace brevix::sim {

class SimUsbHandle final : public usb::UsbHandle {
 public:
  SimUsbHandle(SimUsbBus& bus, std::size_t board, unsigned generation)
      : bus_(bus), board_(board), generation_(generation) {}
  // Releases the claim, and gives the interface back to a kernel driver
  // the claim detached.
  ~SimUsbHandle() override;

  usb::UsbStatus claimInterface(int number) override;
  usb::UsbStatus deviceDescriptor(usb::UsbId& id, std::chrono::milliseconds timeout) override;
  usb::UsbStatus controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                           std::uint16_t index, std::uint8_t* data, std::size_t n,
                           std::size_t& got, std::chrono::milliseconds timeout) override;
  usb::UsbStatus controlOut(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                            std::uint16_t index, const std::uint8_t* data, std::size_t n,
                            std::chrono::milliseconds timeout) override;
  usb::UsbStatus bulkWrite(std::uint8_t endpoint, const std::uint8_t* data, std::size_t n,
                           std::chrono::milliseconds timeout) override;
  usb::UsbStatus bulkRead(std::uint8_t endpoint, std::uint8_t* data, std::size_t n,
                          std::size_t& got, std::chrono::milliseconds timeout) override;
  usb::UsbStatus exchange(usb::BulkExchange& exchange, std::chrono::milliseconds timeout) override;
  // Unplugged, or replaced by a fresh board: gone.
  bool stillAttached() override;

  bool simulated() const override { return true; }
  std::unique_ptr<usb::CostSpan> startCostSpan() const override;

  // What the board has cost so far; once it is gone, what it had cost.
  ModelFigures figures() const;

 private:
  class Span;

  SimUsbBoard& board() { return *bus_.boards_[board_]; }
  ModelClock& clock() { return board().clock; }
  void control(std::size_t dataBytes);
  // Every OUT transfer runs before the first IN one is taken; IN
  // transfers follow while the answers want more.
  usb::UsbStatus run(usb::BulkExchange& exchange, ExchangeSchedule& schedule);
  // A board unplugged (or replaced by a fresh one) is gone for good.
  bool alive();
  usb::UsbStatus usable(std::uint8_t endpoint, std::uint8_t expected);

  SimUsbBus& bus_;
  std::size_t board_;
  unsigned generation_;
  bool detached_ = false;
  bool lost_ = false;
  mutable ModelFigures last_;
};

}  // namespace brevix::sim
