// A CH347 that answers as loosely as the real device may, as far as the
// public drivers allow: the one-byte status of a configuration (C0h) or
// write (C4h) frame is not 0x00, and a read's (C3h) data comes in frames
// of another split than the simulator's full 507 bytes. It wraps the
// function that answers, so that a test can show a back end takes such
// answers (BREVIX_USBFS_LOOSE_REPLIES=1).
#pragma once

#include <deque>
#include <memory>

#include "devices/sim/usbfs/usb_descriptors.h"
#include "devices/sim/usbfs/usb_function.h"

namespace brevix::usbfs {

class LooseCh347Answers final : public UsbFunction {
 public:
  // The status byte it answers, and the largest read frame's data.
  static constexpr std::uint8_t kStatus = 0x01;
  static constexpr std::size_t kReadPiece = 200;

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
