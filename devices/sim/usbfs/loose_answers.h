// A CH347 that answers as loosely as the real device may
// (devices/sim/loose_replies.h). It wraps the function that answers,
// so that a test can show a back end takes such answers
// (BREVIX_USBFS_LOOSE_REPLIES=1).
#pragma once

#include <deque>
#include <memory>

#include "devices/sim/usbfs/usb_descriptors.h"
#include "devices/sim/usbfs/usb_function.h"

namespace brevix::usbfs {

class LooseCh347Answers final : public UsbFunction {
 public:
  explicit LooseCh347Answers(std::unique_ptr<UsbFunction> inner) : inner_(std::move(inner)) {}

  std::optional<Bytes> vendorIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                std::size_t length) override {
    return inner_->vendorIn(request, value, index, length);
  }
  void bulkOut(std::uint8_t endpoint, const std::vector<OutTransfer>& transfers) override {
    inner_->bulkOut(endpoint, transfers);
  }
  std::optional<Bytes> bulkIn(std::uint8_t endpoint) override;
  std::uint64_t spiBytes() const override { return inner_->spiBytes(); }
  std::unique_ptr<usb::CostSpan> startCostSpan() override { return inner_->startCostSpan(); }

 private:
  std::unique_ptr<UsbFunction> inner_;
  std::deque<Bytes> pieces_;  // a read frame cut up, not yet taken
};

}  // namespace brevix::usbfs
