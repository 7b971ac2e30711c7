// One open handle on a board of a simulated USB bus (the CH341A's or the
// CH347's): claiming the interface, the device descriptor, the bulk
// transfers and exchanges on the board's modelled clock, and the board's
// loss when it is unplugged. Both buses work alike up to what the bus
// tells the handle:
//
//   Bus::kBulkOut, Bus::kBulkIn      the bulk endpoints
//   bus.spiInterface()               the interface the SPI function is on
//   bus.usbId()                      the ids the descriptor answers
//   bus.answerControlIn(...)         a vendor request; false: a stall
//   bus.present(), runOut, takeReply the bus's own work
//   Bus::kReportTag, Bus::reportPath() where a connection's cost goes
//
// and its boards, each with clock, generation, kernelDriver and claimant.
// The bus makes the handle its friend; calls take the bus's lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "devices/sim/connection_report.h"
#include "devices/sim/model_clock.h"
#include "devices/sim/usb_schedule.h"
#include "devices/usb/usb_access.h"

namespace brevix::sim {

template <typename Bus>
class SimUsbHandle final : public usb::UsbHandle {
 public:
  SimUsbHandle(Bus& bus, std::size_t board, unsigned generation)
      : bus_(bus), board_(board), generation_(generation) {}

  ~SimUsbHandle() override {
    std::lock_guard guard(bus_.lock_);
    if (!alive()) return;  // a new device has its own state
    auto& board = this->board();
    if (board.claimant == this) board.claimant = nullptr;
    if (detached_) board.kernelDriver = true;
  }

  usb::UsbStatus claimInterface(int number) override {
    std::lock_guard guard(bus_.lock_);
    if (!alive()) return usb::UsbStatus::NoDevice;
    if (number != bus_.spiInterface()) return usb::UsbStatus::NotFound;
    auto& board = this->board();
    if (board.claimant != nullptr && board.claimant != this) return usb::UsbStatus::Busy;
    if (board.kernelDriver) {
      board.kernelDriver = false;
      detached_ = true;
    }
    board.claimant = this;
    return usb::UsbStatus::Ok;
  }

  usb::UsbStatus deviceDescriptor(usb::UsbId& id, std::chrono::milliseconds) override {
    std::lock_guard guard(bus_.lock_);
    if (!alive()) return usb::UsbStatus::NoDevice;
    ++bus_.traffic_.controlTransfers;
    ++bus_.traffic_.roundTrips;
    control(kDeviceDescriptorBytes);
    id = bus_.usbId();
    return usb::UsbStatus::Ok;
  }

  usb::UsbStatus controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t, std::uint16_t,
                      std::uint8_t* data, std::size_t n, std::size_t& got,
                      std::chrono::milliseconds) override {
    std::lock_guard guard(bus_.lock_);
    got = 0;
    if (!alive()) return usb::UsbStatus::NoDevice;
    ++bus_.traffic_.controlTransfers;
    ++bus_.traffic_.roundTrips;
    const bool answered = bus_.answerControlIn(requestType, request, data, n, got);
    control(got);
    return answered ? usb::UsbStatus::Ok : usb::UsbStatus::Stall;
  }

  usb::UsbStatus bulkWrite(std::uint8_t endpoint, const std::uint8_t* data, std::size_t n,
                      std::chrono::milliseconds) override {
    std::lock_guard guard(bus_.lock_);
    if (usb::UsbStatus ready = usable(endpoint, Bus::kBulkOut); ready != usb::UsbStatus::Ok) return ready;
    ++bus_.traffic_.roundTrips;
    ExchangeSchedule schedule(clock());
    bus_.runOut(board(), data, n, schedule);
    schedule.finish();
    clock().countTransfers(1);
    return usb::UsbStatus::Ok;
  }

  usb::UsbStatus bulkRead(std::uint8_t endpoint, std::uint8_t* data, std::size_t n, std::size_t& got,
                     std::chrono::milliseconds timeout) override {
    std::lock_guard guard(bus_.lock_);
    got = 0;
    if (usb::UsbStatus ready = usable(endpoint, Bus::kBulkIn); ready != usb::UsbStatus::Ok) return ready;
    ++bus_.traffic_.roundTrips;
    ++bus_.traffic_.inTransfers;
    ExchangeSchedule schedule(clock());
    clock().countTransfers(1);
    usb::UsbStatus status = bus_.takeReply(board(), data, n, got);
    if (status == usb::UsbStatus::Timeout) {
      schedule.timedOut(nanos(timeout));
    } else {
      schedule.readWaiting(got);
      schedule.finish();
    }
    return status;
  }

  usb::UsbStatus exchange(usb::BulkExchange& exchange, std::chrono::milliseconds timeout) override {
    std::lock_guard guard(bus_.lock_);
    if (usb::UsbStatus ready = usable(exchange.outEndpoint, Bus::kBulkOut); ready != usb::UsbStatus::Ok) {
      return ready;
    }
    if (exchange.inEndpoint != Bus::kBulkIn) return usb::UsbStatus::Stall;
    ++bus_.traffic_.roundTrips;
    clock().countTransfers(exchange.outLengths.size() + exchange.inLengths.size());
    ExchangeSchedule schedule(clock());
    usb::UsbStatus status = run(exchange, schedule);
    if (status == usb::UsbStatus::Timeout) {
      schedule.timedOut(nanos(timeout));
    } else {
      schedule.finish();
    }
    return status;
  }

  bool simulated() const override { return true; }

  std::unique_ptr<usb::CostSpan> startCostSpan() const override {
    return std::make_unique<Span>(*this);
  }

  // What the board has cost so far; once it is gone, what it had cost.
  ModelFigures figures() const {
    std::lock_guard guard(bus_.lock_);
    if (!lost_ && board_ < bus_.boards_.size() && bus_.boards_[board_]->generation == generation_) {
      last_ = bus_.boards_[board_]->clock.figures();
    }
    return last_;
  }

 private:
  // The cost from its start to its end, in the report file of the bus.
  class Span final : public usb::CostSpan {
   public:
    explicit Span(const SimUsbHandle& handle) : handle_(handle), start_(handle.figures()) {}
    void end() override {
      reportConnection(Bus::kReportTag, Bus::reportPath(), handle_.figures() - start_);
    }

   private:
    const SimUsbHandle& handle_;
    ModelFigures start_;
  };

  static constexpr std::size_t kDeviceDescriptorBytes = 18;

  static Nanos nanos(std::chrono::milliseconds t) { return t.count() * 1'000'000; }

  auto& board() { return *bus_.boards_[board_]; }
  ModelClock& clock() { return board().clock; }

  void control(std::size_t dataBytes) {
    ExchangeSchedule schedule(clock());
    schedule.control(dataBytes);
    schedule.finish();
    clock().countTransfers(1);
  }

  // Every OUT transfer runs before the first IN one is taken.
  usb::UsbStatus run(usb::BulkExchange& exchange, ExchangeSchedule& schedule) {
    std::size_t offset = 0;
    for (std::size_t length : exchange.outLengths) {
      if (offset + length > exchange.out.size()) return usb::UsbStatus::Failed;
      bus_.runOut(board(), exchange.out.data() + offset, length, schedule);
      offset += length;
    }
    std::size_t total = 0;
    for (std::size_t length : exchange.inLengths) total += length;
    exchange.in.assign(total, 0);
    std::size_t at = 0;
    for (std::size_t length : exchange.inLengths) {
      ++bus_.traffic_.inTransfers;
      std::size_t got = 0;
      usb::UsbStatus status = bus_.takeReply(board(), exchange.in.data() + at, length, got);
      if (status != usb::UsbStatus::Ok) return status;
      if (got != length) return usb::UsbStatus::ShortReply;
      at += length;
    }
    return usb::UsbStatus::Ok;
  }

  // A board unplugged (or replaced by a fresh one) is gone for good.
  bool alive() {
    if (lost_) return false;
    if (!bus_.present() || board_ >= bus_.boards_.size() ||
        bus_.boards_[board_]->generation != generation_) {
      lost_ = true;
    }
    if (!lost_) last_ = board().clock.figures();
    return !lost_;
  }

  usb::UsbStatus usable(std::uint8_t endpoint, std::uint8_t expected) {
    if (!alive()) return usb::UsbStatus::NoDevice;
    if (board().claimant != this) return usb::UsbStatus::Failed;  // interface not claimed
    return endpoint == expected ? usb::UsbStatus::Ok : usb::UsbStatus::Stall;
  }

  Bus& bus_;
  std::size_t board_;
  unsigned generation_;
  bool detached_ = false;
  bool lost_ = false;
  mutable ModelFigures last_;
};

}  // namespace brevix::sim
