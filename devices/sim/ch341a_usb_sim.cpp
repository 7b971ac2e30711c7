#include "devices/sim/ch341a_usb_sim.h"

#include <algorithm>
#include <cstring>

#include "devices/sim/ch341a_protocol.h"

namespace brevix::sim {
namespace {

constexpr std::uint8_t kVersion[] = {0x30, 0x00};

bool isCh341a(UsbId id, std::uint16_t product) {
  return id.vendor == ch341a::kVendorId && id.product == product;
}

}  // namespace

class SimCh341aUsb::Handle final : public UsbHandle {
 public:
  Handle(SimCh341aUsb& bus, unsigned generation) : bus_(bus), generation_(generation) {}

  ~Handle() override {
    if (!alive()) return;  // a new device has its own state
    if (bus_.claimant_ == this) bus_.claimant_ = nullptr;
    if (detached_) bus_.kernelDriver_ = true;
  }

  UsbStatus claimInterface(int number) override {
    if (!alive()) return UsbStatus::NoDevice;
    if (number != ch341a::kInterface) return UsbStatus::NotFound;
    if (bus_.claimant_ != nullptr && bus_.claimant_ != this) return UsbStatus::Busy;
    if (bus_.kernelDriver_) {
      bus_.kernelDriver_ = false;
      detached_ = true;
    }
    bus_.claimant_ = this;
    return UsbStatus::Ok;
  }

  UsbStatus controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t, std::uint16_t,
                      std::uint8_t* data, std::size_t n, std::size_t& got,
                      std::chrono::milliseconds) override {
    got = 0;
    if (!alive()) return UsbStatus::NoDevice;
    ++bus_.traffic_.controlTransfers;
    ++bus_.traffic_.roundTrips;
    if (requestType != ch341a::kVendorIn || request != ch341a::kVersionRequest) {
      return UsbStatus::Stall;
    }
    got = std::min(n, sizeof kVersion);
    std::memcpy(data, kVersion, got);
    return UsbStatus::Ok;
  }

  UsbStatus bulkWrite(std::uint8_t endpoint, const std::uint8_t* data, std::size_t n,
                      std::chrono::milliseconds) override {
    if (UsbStatus ready = usable(endpoint, ch341a::kBulkOut); ready != UsbStatus::Ok) return ready;
    ++bus_.traffic_.roundTrips;
    bus_.runOut(data, n);
    return UsbStatus::Ok;
  }

  UsbStatus bulkRead(std::uint8_t endpoint, std::uint8_t* data, std::size_t n, std::size_t& got,
                     std::chrono::milliseconds) override {
    got = 0;
    if (UsbStatus ready = usable(endpoint, ch341a::kBulkIn); ready != UsbStatus::Ok) return ready;
    ++bus_.traffic_.roundTrips;
    ++bus_.traffic_.inTransfers;
    return bus_.takeReply(data, n, got);
  }

  UsbStatus exchange(BulkExchange& exchange, std::chrono::milliseconds) override {
    if (UsbStatus ready = usable(exchange.outEndpoint, ch341a::kBulkOut); ready != UsbStatus::Ok) {
      return ready;
    }
    if (exchange.inEndpoint != ch341a::kBulkIn) return UsbStatus::Stall;
    ++bus_.traffic_.roundTrips;
    std::size_t offset = 0;
    for (std::size_t length : exchange.outLengths) {
      if (offset + length > exchange.out.size()) return UsbStatus::Failed;
      bus_.runOut(exchange.out.data() + offset, length);
      offset += length;
    }
    std::size_t total = 0;
    for (std::size_t length : exchange.inLengths) total += length;
    exchange.in.assign(total, 0);
    std::size_t at = 0;
    for (std::size_t length : exchange.inLengths) {
      ++bus_.traffic_.inTransfers;
      std::size_t got = 0;
      UsbStatus status = bus_.takeReply(exchange.in.data() + at, length, got);
      if (status != UsbStatus::Ok) return status;
      if (got != length) return UsbStatus::ShortReply;
      at += length;
    }
    return UsbStatus::Ok;
  }

 private:
  bool alive() {
    if (lost_) return false;
    if (!bus_.present() || bus_.generation_ != generation_) lost_ = true;
    return !lost_;
  }

  UsbStatus usable(std::uint8_t endpoint, std::uint8_t expected) {
    if (!alive()) return UsbStatus::NoDevice;
    if (bus_.claimant_ != this) return UsbStatus::Failed;  // interface not claimed
    return endpoint == expected ? UsbStatus::Ok : UsbStatus::Stall;
  }

  SimCh341aUsb& bus_;
  unsigned generation_;
  bool detached_ = false;
  bool lost_ = false;
};

SimCh341aUsb::SimCh341aUsb(SettingsSource settings, BusyPolls busy)
    : source_(std::move(settings)), programmer_(busy) {}

SimCh341aUsb::~SimCh341aUsb() = default;

int SimCh341aUsb::count(UsbId id) { return present() && isCh341a(id, productId()) ? 1 : 0; }

std::unique_ptr<UsbHandle> SimCh341aUsb::open(UsbId id, UsbStatus& status) {
  if (!present() || !isCh341a(id, productId())) {
    status = UsbStatus::NotFound;
    return nullptr;
  }
  status = UsbStatus::Ok;
  return std::make_unique<Handle>(*this, generation_);
}

bool SimCh341aUsb::present() {
  settings_ = source_();
  bool plugged = settings_.socket.plugged;
  if (plugged && (!plugged_ || settings_.mode != mode_)) {
    ++generation_;
    device_.reset();
    kernelDriver_ = true;
    claimant_ = nullptr;
  }
  plugged_ = plugged;
  mode_ = settings_.mode;
  return plugged;
}

std::uint16_t SimCh341aUsb::productId() const {
  return mode_ == Ch341aSimMode::Serial ? ch341a::kSerialModeProductId
                                        : ch341a::kSpiModeProductId;
}

// USB cuts a transfer into full packets and one short last packet.
void SimCh341aUsb::runOut(const std::uint8_t* data, std::size_t n) {
  ++traffic_.outTransfers;
  traffic_.outBytes += n;
  std::size_t packets = (n + ch341a::kPacketSize - 1) / ch341a::kPacketSize;
  traffic_.outPackets += std::max<std::size_t>(1, packets);  // an empty transfer is one packet
  if (recording_) recorded_.emplace_back(data, data + n);
  if (mode_ == Ch341aSimMode::Mute) return;
  SpiDevice& pins = programmer_.socket(settings_.socket);
  for (std::size_t at = 0; at < n; at += ch341a::kPacketSize) {
    device_.receive(data + at, std::min(ch341a::kPacketSize, n - at), pins);
  }
}

UsbStatus SimCh341aUsb::takeReply(std::uint8_t* into, std::size_t capacity, std::size_t& got) {
  got = 0;
  if (mode_ == Ch341aSimMode::Mute) return UsbStatus::Timeout;
  auto reply = device_.nextReply();
  if (!reply) return UsbStatus::Timeout;
  if (reply->size() > capacity) return UsbStatus::Failed;  // overflow
  std::memcpy(into, reply->data(), reply->size());
  got = reply->size();
  traffic_.inBytes += got;
  return UsbStatus::Ok;
}

}  // namespace brevix::sim
