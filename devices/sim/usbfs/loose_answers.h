// A programmer that answers as loosely as the real device may
// (devices/sim/loose_replies.h): it wraps the function that answers and
// hands on each of its answers as the loose device would send it, so that a
// test can show a back end takes such answers (BREVIX_USBFS_LOOSE_REPLIES=1).
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "devices/sim/usbfs/usb_descriptors.h"
#include "devices/sim/usbfs/usb_function.h"

namespace brevix::usbfs {

class LooseAnswers final : public UsbFunction {
 public:
  // What the loose device sends in place of one answer of the model.
  using Loosen = std::vector<Bytes> (*)(std::vector<std::uint8_t> answer);

  LooseAnswers(std::unique_ptr<UsbFunction> inner, Loosen loosen)
      : inner_(std::move(inner)), loosen_(loosen) {}
  // A CH347's, an FTDI channel's.
  static std::unique_ptr<UsbFunction> ch347(std::unique_ptr<UsbFunction> inner);
  static std::unique_ptr<UsbFunction> ft232h(std::unique_ptr<UsbFunction> inner);

  std::optional<Bytes> vendorIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                std::size_t length) override {
    return inner_->vendorIn(request, value, index, length);
  }
  bool vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index) override {
    return inner_->vendorOut(request, value, index);
  }
  void bulkOut(std::uint8_t endpoint, const std::vector<OutTransfer>& transfers) override {
    inner_->bulkOut(endpoint, transfers);
  }
  std::optional<Bytes> bulkIn(std::uint8_t endpoint) override;
  std::uint64_t spiBytes() const override { return inner_->spiBytes(); }
  std::unique_ptr<usb::CostSpan> startCostSpan() override { return inner_->startCostSpan(); }

 private:
  std::unique_ptr<UsbFunction> inner_;
  Loosen loosen_;
  std::deque<Bytes> pieces_;  // an answer cut up, not yet taken
};

}  // namespace brevix::usbfs
