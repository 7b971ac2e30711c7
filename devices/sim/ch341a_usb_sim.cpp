#include "devices/sim/ch341a_usb_sim.h"

#include <algorithm>
#include <cstring>

#include "devices/sim/ch341a_protocol.h"
#include "devices/sim/usb_schedule.h"

namespace brevix::sim {
namespace {

constexpr std::uint8_t kVersion[] = {0x30, 0x00};
constexpr std::size_t kDeviceDescriptorBytes = 18;

bool isCh341a(UsbId id, std::uint16_t product) {
  return id.vendor == ch341a::kVendorId && id.product == product;
}

Nanos nanos(std::chrono::milliseconds t) { return t.count() * 1'000'000; }

}  // namespace

// The clock comes first: the programmer's chips keep its address.
struct SimCh341aUsb::Board {
  Board(const ProgrammerTiming& timing, std::size_t index, unsigned generation)
      : clock(timing), programmer({}, &clock), index(index), generation(generation) {}
  ModelClock clock;
  SimProgrammer programmer;
  std::size_t index;
  Ch341aDevice device;
  unsigned generation;
  bool kernelDriver = true;
  const Handle* claimant = nullptr;
};

class SimCh341aUsb::Handle final : public UsbHandle {
 public:
  Handle(SimCh341aUsb& bus, std::size_t board, unsigned generation)
      : bus_(bus), board_(board), generation_(generation) {}

  ~Handle() override {
    std::lock_guard guard(bus_.lock_);
    if (!alive()) return;  // a new device has its own state
    Board& board = *bus_.boards_[board_];
    if (board.claimant == this) board.claimant = nullptr;
    if (detached_) board.kernelDriver = true;
  }

  UsbStatus claimInterface(int number) override {
    std::lock_guard guard(bus_.lock_);
    if (!alive()) return UsbStatus::NoDevice;
    if (number != ch341a::kInterface) return UsbStatus::NotFound;
    Board& board = *bus_.boards_[board_];
    if (board.claimant != nullptr && board.claimant != this) return UsbStatus::Busy;
    if (board.kernelDriver) {
      board.kernelDriver = false;
      detached_ = true;
    }
    board.claimant = this;
    return UsbStatus::Ok;
  }

  UsbStatus deviceDescriptor(UsbId& id, std::chrono::milliseconds) override {
    std::lock_guard guard(bus_.lock_);
    if (!alive()) return UsbStatus::NoDevice;
    ++bus_.traffic_.controlTransfers;
    ++bus_.traffic_.roundTrips;
    control(kDeviceDescriptorBytes);
    id = {ch341a::kVendorId, bus_.productId()};
    return UsbStatus::Ok;
  }

  UsbStatus controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t, std::uint16_t,
                      std::uint8_t* data, std::size_t n, std::size_t& got,
                      std::chrono::milliseconds) override {
    std::lock_guard guard(bus_.lock_);
    got = 0;
    if (!alive()) return UsbStatus::NoDevice;
    ++bus_.traffic_.controlTransfers;
    ++bus_.traffic_.roundTrips;
    if (requestType != ch341a::kVendorIn || request != ch341a::kVersionRequest ||
        bus_.settings_.stallsVersion) {
      control(0);
      return UsbStatus::Stall;
    }
    got = std::min(n, sizeof kVersion);
    control(got);
    std::memcpy(data, kVersion, got);
    return UsbStatus::Ok;
  }

  UsbStatus bulkWrite(std::uint8_t endpoint, const std::uint8_t* data, std::size_t n,
                      std::chrono::milliseconds) override {
    std::lock_guard guard(bus_.lock_);
    if (UsbStatus ready = usable(endpoint, ch341a::kBulkOut); ready != UsbStatus::Ok) return ready;
    ++bus_.traffic_.roundTrips;
    ExchangeSchedule schedule(clock());
    bus_.runOut(board(), data, n, schedule);
    schedule.finish();
    clock().countTransfers(1);
    return UsbStatus::Ok;
  }

  UsbStatus bulkRead(std::uint8_t endpoint, std::uint8_t* data, std::size_t n, std::size_t& got,
                     std::chrono::milliseconds timeout) override {
    std::lock_guard guard(bus_.lock_);
    got = 0;
    if (UsbStatus ready = usable(endpoint, ch341a::kBulkIn); ready != UsbStatus::Ok) return ready;
    ++bus_.traffic_.roundTrips;
    ++bus_.traffic_.inTransfers;
    ExchangeSchedule schedule(clock());
    clock().countTransfers(1);
    UsbStatus status = bus_.takeReply(board(), data, n, got);
    if (status == UsbStatus::Timeout) {
      schedule.timedOut(nanos(timeout));
    } else {
      schedule.readWaiting(got);
      schedule.finish();
    }
    return status;
  }

  UsbStatus exchange(BulkExchange& exchange, std::chrono::milliseconds timeout) override {
    std::lock_guard guard(bus_.lock_);
    if (UsbStatus ready = usable(exchange.outEndpoint, ch341a::kBulkOut); ready != UsbStatus::Ok) {
      return ready;
    }
    if (exchange.inEndpoint != ch341a::kBulkIn) return UsbStatus::Stall;
    ++bus_.traffic_.roundTrips;
    clock().countTransfers(exchange.outLengths.size() + exchange.inLengths.size());
    ExchangeSchedule schedule(clock());
    UsbStatus status = run(exchange, schedule);
    if (status == UsbStatus::Timeout) {
      schedule.timedOut(nanos(timeout));
    } else {
      schedule.finish();
    }
    return status;
  }

  std::optional<ModelFigures> modelFigures() const override {
    std::lock_guard guard(bus_.lock_);
    if (!lost_ && board_ < bus_.boards_.size() &&
        bus_.boards_[board_]->generation == generation_) {
      last_ = bus_.boards_[board_]->clock.figures();
    }
    return last_;
  }

 private:
  Board& board() { return *bus_.boards_[board_]; }
  ModelClock& clock() { return board().clock; }

  void control(std::size_t dataBytes) {
    ExchangeSchedule schedule(clock());
    schedule.control(dataBytes);
    schedule.finish();
    clock().countTransfers(1);
  }

  UsbStatus run(BulkExchange& exchange, ExchangeSchedule& schedule) {
    std::size_t offset = 0;
    for (std::size_t length : exchange.outLengths) {
      if (offset + length > exchange.out.size()) return UsbStatus::Failed;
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
      UsbStatus status = bus_.takeReply(board(), exchange.in.data() + at, length, got);
      if (status != UsbStatus::Ok) return status;
      if (got != length) return UsbStatus::ShortReply;
      at += length;
    }
    return UsbStatus::Ok;
  }

  bool alive() {
    if (lost_) return false;
    if (!bus_.present() || board_ >= bus_.boards_.size() ||
        bus_.boards_[board_]->generation != generation_) {
      lost_ = true;
    }
    if (!lost_) last_ = board().clock.figures();
    return !lost_;
  }

  UsbStatus usable(std::uint8_t endpoint, std::uint8_t expected) {
    if (!alive()) return UsbStatus::NoDevice;
    if (board().claimant != this) return UsbStatus::Failed;  // interface not claimed
    return endpoint == expected ? UsbStatus::Ok : UsbStatus::Stall;
  }

  SimCh341aUsb& bus_;
  std::size_t board_;
  unsigned generation_;
  bool detached_ = false;
  bool lost_ = false;
  mutable ModelFigures last_;
};

SimCh341aUsb::SimCh341aUsb(SettingsSource settings, const ProgrammerTiming& timing)
    : source_(std::move(settings)), timing_(timing) {}

SimCh341aUsb::~SimCh341aUsb() = default;

int SimCh341aUsb::count(UsbId id) {
  std::lock_guard guard(lock_);
  return present() && isCh341a(id, productId()) ? static_cast<int>(boards_.size()) : 0;
}

std::unique_ptr<UsbHandle> SimCh341aUsb::open(UsbId id, int index, UsbStatus& status) {
  std::lock_guard guard(lock_);
  if (!present() || !isCh341a(id, productId()) || index < 0 ||
      static_cast<std::size_t>(index) >= boards_.size()) {
    status = UsbStatus::NotFound;
    return nullptr;
  }
  status = UsbStatus::Ok;
  auto board = static_cast<std::size_t>(index);
  return std::make_unique<Handle>(*this, board, boards_[board]->generation);
}

bool SimCh341aUsb::present() {
  settings_ = source_();
  bool plugged = settings_.socket.plugged;
  std::size_t wanted = settings_.socket.programmers();
  bool fresh = plugged && (!plugged_ || settings_.mode != mode_);
  // Boards plugged in since; the ones that stay keep their state.
  while (plugged && boards_.size() < wanted) {
    boards_.push_back(std::make_unique<Board>(timing_, boards_.size(), 1));
  }
  if (plugged && boards_.size() > wanted) boards_.resize(wanted);
  if (fresh) {
    for (auto& board : boards_) {
      board = std::make_unique<Board>(timing_, board->index, board->generation + 1);
    }
  }
  plugged_ = plugged;
  mode_ = settings_.mode;
  return plugged;
}

std::uint16_t SimCh341aUsb::productId() const {
  return mode_ == Ch341aSimMode::Serial ? ch341a::kSerialModeProductId
                                        : ch341a::kSpiModeProductId;
}

bool SimCh341aUsb::kernelDriverBound(std::size_t board) const {
  return board < boards_.size() ? boards_[board]->kernelDriver : true;
}

bool SimCh341aUsb::interfaceClaimed(std::size_t board) const {
  return board < boards_.size() && boards_[board]->claimant != nullptr;
}

const Ch341aDevice& SimCh341aUsb::device(std::size_t board) const {
  static const Ch341aDevice kUnplugged;
  return board < boards_.size() ? boards_[board]->device : kUnplugged;
}

SpiFlashChip* SimCh341aUsb::chip(std::size_t board) {
  return board < boards_.size() ? boards_[board]->programmer.chip() : nullptr;
}

ModelFigures SimCh341aUsb::figures(std::size_t board) const {
  return board < boards_.size() ? boards_[board]->clock.figures() : ModelFigures{};
}

// USB cuts a transfer into full packets and one short last packet; each
// runs on the device when the schedule says it gets there.
void SimCh341aUsb::runOut(Board& board, const std::uint8_t* data, std::size_t n,
                          ExchangeSchedule& schedule) {
  ++traffic_.outTransfers;
  traffic_.outBytes += n;
  std::size_t packets = (n + ch341a::kPacketSize - 1) / ch341a::kPacketSize;
  traffic_.outPackets += std::max<std::size_t>(1, packets);  // an empty transfer is one packet
  if (recording_) recorded_.emplace_back(data, data + n);
  bool mute = mode_ == Ch341aSimMode::Mute;
  if (n == 0) schedule.run(0, 0, 0);
  SpiDevice* pins = mute ? nullptr : &board.programmer.socket(settings_.socket.socket(board.index));
  for (std::size_t at = 0; at < n; at += ch341a::kPacketSize) {
    std::size_t length = std::min(ch341a::kPacketSize, n - at);
    PacketWork work = mute ? PacketWork{} : workOf(data + at, length);
    schedule.run(length, spiTime(timing_, work.spiBytes) + work.delay, work.replyBytes);
    if (mute) continue;
    board.clock.countSpiBytes(work.spiBytes);
    board.device.receive(data + at, length, *pins);
  }
}

UsbStatus SimCh341aUsb::takeReply(Board& board, std::uint8_t* into, std::size_t capacity,
                                  std::size_t& got) {
  got = 0;
  if (mode_ == Ch341aSimMode::Mute) return UsbStatus::Timeout;
  auto reply = board.device.nextReply();
  if (!reply) return UsbStatus::Timeout;
  if (reply->size() > capacity) return UsbStatus::Failed;  // overflow
  std::memcpy(into, reply->data(), reply->size());
  got = reply->size();
  traffic_.inBytes += got;
  return UsbStatus::Ok;
}

}  // namespace brevix::sim
