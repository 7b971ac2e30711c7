#include "devices/ostrave/usb_link.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "devices/chips/spi25_commands.h"

namespace brevix::ostrave {
namespace {

using usb::UsbStatus;

constexpr std::chrono::milliseconds kDrainTimeout{20};
// A device that keeps answering is not drained for ever: after a failure
// this many answers at most are read off, or as many as the failed
// exchange asked for where that is more.
constexpr std::size_t kMaxStalePackets = 512;

}  // namespace

UsbLink::UsbLink(std::unique_ptr<usb::UsbHandle> device, const Wiring& wiring)
    : device_(std::move(device)), wiring_(wiring), setUpSpan_(device_->startCostSpan()) {}

UsbStatus UsbLink::start() {
  UsbStatus status = device_->claimInterface(wiring_.interface);
  if (status != UsbStatus::Ok) return status;
  status = setUp();
  if (status != UsbStatus::Ok) {
    fail(status);
    return status;
  }
  started_ = true;
  return status;
}

// All the public drivers rely on; what a programmer asks beyond it
// (answersMore) comes after.
bool UsbLink::answers() {
  if (lost_) return false;
  usb::UsbId id{};
  UsbStatus status = device_->deviceDescriptor(id, kRequestTimeout);
  if (status != UsbStatus::Ok) {
    fail(status);
    return false;
  }
  if (id.vendor != wiring_.id.vendor || id.product != wiring_.id.product) {
    fail(UsbStatus::NotFound);
    return false;
  }
  // A status read: any chip, or none, gives a byte back for each clocked.
  const std::uint8_t command = spi25::kReadStatus;
  std::uint8_t reply = 0;
  queue(&command, 1, &reply, 1);
  return flush() && answersMore();
}

bool UsbLink::beginCall() {
  frames().clear();
  clearQueue();
  readAhead_.allow(0);
  if (!lost_) failure_ = UsbStatus::Ok;
  return !lost_;
}

void UsbLink::queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
                    std::size_t inCount) {
  queued_.push_back(
      {.outAt = queuedOut_.size(), .outCount = outCount, .in = in, .inCount = inCount});
  queuedOut_.insert(queuedOut_.end(), out, out + outCount);
}

std::span<const SpiTransaction> UsbLink::queuedTransactions() {
  transactions_.clear();
  for (const Queued& q : queued_) {
    transactions_.push_back({.out = queuedOut_.data() + q.outAt, .outCount = q.outCount,
                             .in = q.in, .inCount = q.inCount});
  }
  return transactions_;
}

void UsbLink::clearQueue() {
  queued_.clear();
  queuedOut_.clear();
}

// What a read brought ahead answers while the device is still attached
// (one gone is then found out by the exchange), or everything goes as
// queued, the last read widened where the call allows it.
bool UsbLink::flush() {
  if (queued_.empty() && frames().empty()) return failure_ == UsbStatus::Ok;
  std::span<const SpiTransaction> exchange = queuedTransactions();
  if (failure_ == UsbStatus::Ok && readAhead_.canAnswer(exchange) && device_->stillAttached()) {
    readAhead_.answer(exchange);
    clearQueue();
    return true;
  }
  readAhead_.forget();
  std::optional<SpiTransaction> widened;
  if (failure_ == UsbStatus::Ok) widened = readAhead_.widen(exchange);
  for (std::size_t i = 0; i < exchange.size(); ++i) {
    queueFrames(widened && i + 1 == exchange.size() ? *widened : exchange[i]);
  }
  bool ok = send();
  readAhead_.sent(exchange, ok);
  clearQueue();
  return ok;
}

void UsbLink::useReadAheadClock(ReadAhead::Clock clock) {
  readAhead_ = ReadAhead(kReadChunk, std::move(clock));
}

bool UsbLink::send() {
  UsbFrames& queued = frames();
  drainIfStale();
  if (failure_ != UsbStatus::Ok) {
    queued.deliverNothing();
    queued.clear();
    return false;
  }
  usb::BulkExchange& exchange = queued.exchange();
  UsbStatus status = device_->exchange(exchange, timeoutFor(exchange));
  if (status == UsbStatus::Ok && !queued.deliver()) status = UsbStatus::Failed;
  if (status != UsbStatus::Ok) {
    fail(status);
    staleAnswers_ = std::max(staleAnswers_, packetsStillDue(exchange));
    queued.deliverNothing();
  }
  queued.clear();
  return status == UsbStatus::Ok;
}

// IN packets the answers of a failed exchange may still bring, at the most
// they could fill.
std::size_t UsbLink::packetsStillDue(const usb::BulkExchange& exchange) const {
  if (exchange.answers == nullptr || wiring_.packetSize == 0) return 0;
  std::size_t perTransfer = (exchange.inBuffer + wiring_.packetSize - 1) / wiring_.packetSize;
  return exchange.answers->transfersDue() * std::max<std::size_t>(1, perTransfer);
}

std::unique_ptr<usb::CostSpan> UsbLink::costSpan(bool sinceSetUp) {
  if (sinceSetUp && setUpSpan_) return std::move(setUpSpan_);
  return device_->startCostSpan();
}

void UsbLink::fail(UsbStatus status) {
  if (failure_ == UsbStatus::Ok) failure_ = status;
  if (status == UsbStatus::NoDevice) lost_ = true;
  staleAnswers_ = std::max(staleAnswers_, kMaxStalePackets);
}

void UsbLink::drainIfStale() {
  if (failure_ != UsbStatus::Ok || staleAnswers_ == 0) return;
  const std::size_t packets = staleAnswers_;
  staleAnswers_ = 0;
  readOffStale(packets);
}

bool UsbLink::readOffStale(std::size_t packets) {
  std::vector<std::uint8_t> packet(wiring_.packetSize);
  for (std::size_t i = 0; i < packets; ++i) {
    std::size_t got = 0;
    const UsbStatus status =
        device_->bulkRead(wiring_.bulkIn, packet.data(), packet.size(), got, kDrainTimeout);
    if (status == UsbStatus::Timeout) break;
    if (status != UsbStatus::Ok) {
      fail(status);
      return false;
    }
  }
  return true;
}

}  // namespace brevix::ostrave
