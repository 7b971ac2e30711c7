#include "devices/ostrave/usb_link.h"

#include <vector>

#include "devices/chips/spi25_commands.h"

namespace brevix::ostrave {
namespace {

using usb::UsbStatus;

constexpr std::chrono::milliseconds kDrainTimeout{20};
// A device that keeps answering is not drained for ever.
constexpr int kMaxStalePackets = 512;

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
  if (!lost_) failure_ = UsbStatus::Ok;
  return !lost_;
}

bool UsbLink::flush() {
  UsbFrames& queued = frames();
  if (queued.empty()) return failure_ == UsbStatus::Ok;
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
    queued.deliverNothing();
  }
  queued.clear();
  return status == UsbStatus::Ok;
}

std::unique_ptr<usb::CostSpan> UsbLink::costSpan(bool sinceSetUp) {
  if (sinceSetUp && setUpSpan_) return std::move(setUpSpan_);
  return device_->startCostSpan();
}

void UsbLink::fail(UsbStatus status) {
  if (failure_ == UsbStatus::Ok) failure_ = status;
  if (status == UsbStatus::NoDevice) lost_ = true;
  stale_ = true;
}

void UsbLink::drainIfStale() {
  if (failure_ != UsbStatus::Ok || !stale_) return;
  std::vector<std::uint8_t> packet(wiring_.packetSize);
  for (int i = 0; i < kMaxStalePackets; ++i) {
    std::size_t got = 0;
    const UsbStatus status =
        device_->bulkRead(wiring_.bulkIn, packet.data(), packet.size(), got, kDrainTimeout);
    if (status == UsbStatus::Timeout) break;
    if (status != UsbStatus::Ok) {
      fail(status);
      return;
    }
  }
  stale_ = false;
}

}  // namespace brevix::ostrave
