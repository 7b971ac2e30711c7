#include "devices/ostrave/usb_link_base.h"

#include <chrono>
#include <vector>

namespace brevix::ostrave {
namespace {

constexpr std::chrono::milliseconds kDrainTimeout{20};
// A device that keeps answering is not drained for ever.
constexpr int kMaxStalePackets = 512;

}  // namespace

UsbLinkBase::UsbLinkBase(std::unique_ptr<sim::UsbHandle> usb, std::uint8_t bulkIn, std::size_t packetSize)
    : usb_(std::move(usb)),
      bulkIn_(bulkIn),
      packetSize_(packetSize),
      beforeStart_(usb_->modelFigures().value_or(sim::ModelFigures{})) {}

bool UsbLinkBase::forgetFailure() {
  if (!lost_) failure_ = sim::UsbStatus::Ok;
  return !lost_;
}

void UsbLinkBase::fail(sim::UsbStatus status) {
  if (failure_ == sim::UsbStatus::Ok) failure_ = status;
  if (status == sim::UsbStatus::NoDevice) lost_ = true;
  stale_ = true;
}

void UsbLinkBase::drainIfStale() {
  if (failure_ != sim::UsbStatus::Ok || !stale_) return;
  std::vector<std::uint8_t> packet(packetSize_);
  for (int i = 0; i < kMaxStalePackets; ++i) {
    std::size_t got = 0;
    const sim::UsbStatus status = usb_->bulkRead(bulkIn_, packet.data(), packet.size(), got, kDrainTimeout);
    if (status == sim::UsbStatus::Timeout) break;
    if (status != sim::UsbStatus::Ok) {
      fail(status);
      return;
    }
  }
  stale_ = false;
}

}  // namespace brevix::ostrave
