// What answers behind an emulated device's endpoints: the programmer's own
// logic (a simulated CH341A, CH347 or MPSSE channel on its chip), without
// the USB around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <memory>

#include "devices/usb/usb_access.h"

namespace brevix::usbfs {

struct OutTransfer {
  const std::uint8_t* data;
  std::size_t n;
};

class UsbFunction {
 public:
  virtual ~UsbFunction() = default;
  // A vendor request, device to host: the bytes answered; nothing: a stall.
  virtual std::optional<std::vector<std::uint8_t>> vendorIn(std::uint8_t request, std::uint16_t value,
                                                            std::uint16_t index, std::size_t length) = 0;
  // A vendor request, host to device; false: a stall.
  virtual bool vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index) {
    (void)request, (void)value, (void)index;
    return false;
  }
  // OUT transfers on a bulk endpoint, queued together: they reach the
  // device back to back.
  virtual void bulkOut(std::uint8_t endpoint, const std::vector<OutTransfer>& transfers) = 0;
  // The next answer waiting on a bulk IN endpoint, if there is one.
  virtual std::optional<std::vector<std::uint8_t>> bulkIn(std::uint8_t endpoint) = 0;
  // SPI bytes clocked since the device was plugged in.
  virtual std::uint64_t spiBytes() const = 0;
  // The modelled cost of a connection, from now to the span's end, for the
  // simulator's report; null when nothing keeps a model.
  virtual std::unique_ptr<usb::CostSpan> startCostSpan() = 0;
};

}  // namespace brevix::usbfs
