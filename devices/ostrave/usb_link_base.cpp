#include "devices/ostrave/usb_link_base.h"

#include <chrono>
#include <vector>

namespace brevix::ostrave {
namespace {

constexpr std::chrono::milliseconds kDrainTimeout{20};
// A device that keeps answering is not drained for ever.
constexpr int kMaxStalePackets = 512;

}  // namespace

UsbLinkBase::UsbLinkBase(std::unique_ptr<usb::UsbHandle> usb, std::uint8_t bulkIn, std::size_t packetSize)
    : usb_(std::move(usb)),
      bulkIn_(bulkIn),
      packetSize_(packetSize),
      setUpSpan_(usb_->startCostSpan()) {}

std::unique_ptr<usb::CostSpan> UsbLinkBase::costSpan(bool sinceSetUp) {
  if (sinceSetUp && setUpSpan_) return std::move(setUpSpan_);
  return usb_->startCostSpan();
}

bool UsbLinkBase::forgetFailure() {
  if (!lost_) failure_ = usb::UsbStatus::Ok;
  return !lost_;
}

void UsbLinkBase::fail(usb::UsbStatus status) {
  if (failure_ == usb::UsbStatus::Ok) failure_ = status;
  if (status == usb::UsbStatus::NoDevice) lost_ = true;
  stale_ = true;
}

void UsbLinkBase::drainIfStale() {
  if (failure_ != usb::UsbStatus::Ok || !stale_) return;
  std::vector<std::uint8_t> packet(packetSize_);
  for (int i = 0; i < kMaxStalePackets; ++i) {
    std::size_t got = 0;
    const usb::UsbStatus status = usb_->bulkRead(bulkIn_, packet.data(), packet.size(), got, kDrainTimeout);
    if (status == usb::UsbStatus::Timeout) break;
    if (status != usb::UsbStatus::Ok) {
      fail(status);
      return;
    }
  }
  stale_ = false;
}

}  // namespace brevix::ostrave
