#include "devices/sim/sim_usb_handle.h"

#include <mutex>

#include "devices/sim/connection_report.h"
#include "devices/sim/usb_schedule.h"

namespace brevix::sim {
namespace {

using usb::UsbStatus;

constexpr std::size_t kDeviceDescriptorBytes = 18;

Nanos nanos(std::chrono::milliseconds t) { return t.count() * 1'000'000; }

}  // namespace

// The cost from its start to its end, in the report file the bus's
// setting names at the end.
class SimUsbHandle::Span final : public usb::CostSpan {
 public:
  explicit Span(const SimUsbHandle& handle) : handle_(handle), start_(handle.figures()) {}
  void end() override {
    const SimUsbBus& bus = handle_.bus_;
    reportConnection(bus.wiring().reportTag, bus.reportPath(), handle_.figures() - start_);
  }

 private:
  const SimUsbHandle& handle_;
  ModelFigures start_;
};

SimUsbHandle::~SimUsbHandle() {
  std::lock_guard guard(bus_.lock_);
  if (!alive()) return;  // a new device has its own state
  SimUsbBoard& board = this->board();
  if (board.claimant == this) board.claimant = nullptr;
  if (detached_) board.kernelDriver = true;
}

UsbStatus SimUsbHandle::claimInterface(int number) {
  std::lock_guard guard(bus_.lock_);
  if (!alive()) return UsbStatus::NoDevice;
  if (number != bus_.spiInterface()) return UsbStatus::NotFound;
  SimUsbBoard& board = this->board();
  if (board.claimant != nullptr && board.claimant != this) return UsbStatus::Busy;
  if (board.kernelDriver) {
    board.kernelDriver = false;
    detached_ = true;
  }
  board.claimant = this;
  return UsbStatus::Ok;
}

UsbStatus SimUsbHandle::deviceDescriptor(usb::UsbId& id, std::chrono::milliseconds) {
  std::lock_guard guard(bus_.lock_);
  if (!alive()) return UsbStatus::NoDevice;
  ++bus_.traffic_.controlTransfers;
  ++bus_.traffic_.roundTrips;
  control(kDeviceDescriptorBytes);
  id = bus_.usbId();
  return UsbStatus::Ok;
}

UsbStatus SimUsbHandle::controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t,
                                  std::uint16_t, std::uint8_t* data, std::size_t n,
                                  std::size_t& got, std::chrono::milliseconds) {
  std::lock_guard guard(bus_.lock_);
  got = 0;
  if (!alive()) return UsbStatus::NoDevice;
  ++bus_.traffic_.controlTransfers;
  ++bus_.traffic_.roundTrips;
  const bool answered = bus_.answerControlIn(requestType, request, data, n, got);
  control(got);
  return answered ? UsbStatus::Ok : UsbStatus::Stall;
}

UsbStatus SimUsbHandle::controlOut(std::uint8_t requestType, std::uint8_t request,
                                   std::uint16_t value, std::uint16_t index,
                                   const std::uint8_t* data, std::size_t n,
                                   std::chrono::milliseconds) {
  std::lock_guard guard(bus_.lock_);
  if (!alive()) return UsbStatus::NoDevice;
  ++bus_.traffic_.controlTransfers;
  ++bus_.traffic_.roundTrips;
  const bool taken = bus_.answerControlOut(board(), requestType, request, value, index, data, n);
  control(n);
  return taken ? UsbStatus::Ok : UsbStatus::Stall;
}

UsbStatus SimUsbHandle::bulkWrite(std::uint8_t endpoint, const std::uint8_t* data, std::size_t n,
                                  std::chrono::milliseconds) {
  std::lock_guard guard(bus_.lock_);
  if (UsbStatus ready = usable(endpoint, bus_.wiring().bulkOut); ready != UsbStatus::Ok) {
    return ready;
  }
  ++bus_.traffic_.roundTrips;
  ExchangeSchedule schedule(clock());
  bus_.runOut(board(), data, n, schedule);
  schedule.finish();
  clock().countTransfers(1);
  return UsbStatus::Ok;
}

UsbStatus SimUsbHandle::bulkRead(std::uint8_t endpoint, std::uint8_t* data, std::size_t n,
                                 std::size_t& got, std::chrono::milliseconds timeout) {
  std::lock_guard guard(bus_.lock_);
  got = 0;
  if (UsbStatus ready = usable(endpoint, bus_.wiring().bulkIn); ready != UsbStatus::Ok) {
    return ready;
  }
  ++bus_.traffic_.roundTrips;
  ++bus_.traffic_.inTransfers;
  ExchangeSchedule schedule(clock());
  clock().countTransfers(1);
  UsbStatus status = bus_.takeReply(board(), data, n, got, schedule);
  if (status == UsbStatus::Timeout) {
    schedule.timedOut(nanos(timeout));
  } else {
    schedule.readWaiting(got);
    schedule.finish();
  }
  return status;
}

UsbStatus SimUsbHandle::exchange(usb::BulkExchange& exchange, std::chrono::milliseconds timeout) {
  std::lock_guard guard(bus_.lock_);
  if (UsbStatus ready = usable(exchange.outEndpoint, bus_.wiring().bulkOut);
      ready != UsbStatus::Ok) {
    return ready;
  }
  if (exchange.inEndpoint != bus_.wiring().bulkIn) return UsbStatus::Stall;
  ++bus_.traffic_.roundTrips;
  ExchangeSchedule schedule(clock());
  UsbStatus status = run(exchange, schedule);
  if (status == UsbStatus::Timeout) {
    schedule.timedOut(nanos(timeout));
  } else {
    schedule.finish();
  }
  return status;
}

bool SimUsbHandle::stillAttached() {
  std::lock_guard guard(bus_.lock_);
  return alive();
}

std::unique_ptr<usb::CostSpan> SimUsbHandle::startCostSpan() const {
  return std::make_unique<Span>(*this);
}

ModelFigures SimUsbHandle::figures() const {
  std::lock_guard guard(bus_.lock_);
  const SimUsbBoard* board = bus_.board(board_);
  if (!lost_ && board != nullptr && board->generation == generation_) {
    last_ = board->clock.figures();
  }
  return last_;
}

void SimUsbHandle::control(std::size_t dataBytes) {
  ExchangeSchedule schedule(clock());
  schedule.control(dataBytes);
  schedule.finish();
  clock().countTransfers(1);
}

UsbStatus SimUsbHandle::run(usb::BulkExchange& exchange, ExchangeSchedule& schedule) {
  std::size_t offset = 0;
  for (std::size_t length : exchange.outLengths) {
    if (offset + length > exchange.out.size()) return UsbStatus::Failed;
    bus_.runOut(board(), exchange.out.data() + offset, length, schedule);
    offset += length;
  }
  clock().countTransfers(exchange.outLengths.size());
  if (exchange.answers == nullptr || exchange.inBuffer == 0) return UsbStatus::Ok;
  std::vector<std::uint8_t> buffer(exchange.inBuffer);
  while (exchange.answers->transfersDue() > 0) {
    ++bus_.traffic_.inTransfers;
    clock().countTransfers(1);
    std::size_t got = 0;
    UsbStatus status = bus_.takeReply(board(), buffer.data(), buffer.size(), got, schedule);
    if (status == UsbStatus::Ok) status = exchange.answers->take(buffer.data(), got);
    if (status != UsbStatus::Ok) return status;
  }
  return UsbStatus::Ok;
}

bool SimUsbHandle::alive() {
  if (lost_) return false;
  if (!bus_.present() || board_ >= bus_.boards_.size() ||
      bus_.boards_[board_]->generation != generation_) {
    lost_ = true;
  }
  if (!lost_) last_ = board().clock.figures();
  return !lost_;
}

UsbStatus SimUsbHandle::usable(std::uint8_t endpoint, std::uint8_t expected) {
  if (!alive()) return UsbStatus::NoDevice;
  if (board().claimant != this) return UsbStatus::Failed;  // interface not claimed
  return endpoint == expected ? UsbStatus::Ok : UsbStatus::Stall;
}

}  // namespace brevix::sim
