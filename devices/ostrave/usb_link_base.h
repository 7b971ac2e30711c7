// What the CH341A and CH347 links keep alike around their own SPI framing:
// the USB handle, the first failure of the current library call, whether
// the device went for good, the answers a failed exchange may still send,
// the count of writes and the modelled cost from before set-up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/ostrave/usb_link.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

class UsbLinkBase : public UsbSpiLink {
 public:
  bool failed() const override { return failure_ != usb::UsbStatus::Ok; }
  std::uint64_t& writeCount() override { return writes_; }
  std::unique_ptr<usb::CostSpan> costSpan(bool sinceSetUp) override;
  usb::UsbStatus failure() const override { return failure_; }
  bool lost() const override { return lost_; }

 protected:
  // `bulkIn` and `packetSize`: where and in what pieces the device answers.
  UsbLinkBase(std::unique_ptr<usb::UsbHandle> usb, std::uint8_t bulkIn, std::size_t packetSize);

  // The start of a library call: the last one's failure is forgotten,
  // unless the device is gone. False when it is.
  bool forgetFailure();
  // Keeps the call's first failure; a device gone stays gone.
  void fail(usb::UsbStatus status);
  // Before an exchange after a failed one: reads off the answers that may
  // still arrive, so they cannot pass for the new exchange's answer.
  void drainIfStale();

  std::unique_ptr<usb::UsbHandle> usb_;
  usb::UsbStatus failure_ = usb::UsbStatus::Ok;
  // Read by Open while another thread may be in a call on the link.
  std::atomic<bool> lost_ = false;

 private:
  std::uint8_t bulkIn_;
  std::size_t packetSize_;
  std::unique_ptr<usb::CostSpan> setUpSpan_;
  std::uint64_t writes_ = 0;
  bool stale_ = false;
};

}  // namespace brevix::ostrave
