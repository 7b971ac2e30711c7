// A CH341A as the SPI master of the chip in its socket.
//
// SPI traffic is queued and goes out as one exchange when a reply is
// needed (or on flush), so a transaction costs one USB round trip however
// many packets it takes, and several transactions can share one. Chip
// select rises at the start of the next transaction, whose pin packet
// raises it before lowering it again, or when the link stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "devices/ostrave/ch341a_batch.h"
#include "devices/ostrave/usb_link_base.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

class Ch341aLink final : public UsbLinkBase {
 public:
  explicit Ch341aLink(std::unique_ptr<usb::UsbHandle> usb);
  // Releases the pins while the device is there, then closes the handle.
  ~Ch341aLink() override;
  Ch341aLink(const Ch341aLink&) = delete;
  Ch341aLink& operator=(const Ch341aLink&) = delete;

  // Claims the interface, sets the I2C speed and drives the SPI pins.
  usb::UsbStatus start() override;
  // True when the device gives its device descriptor and its SPI engine
  // answers a transaction, which is all the public drivers rely on. The
  // version request comes after, for information only: clones may stall it.
  bool answers() override;
  // The chip version the device gave, if it did.
  std::optional<std::uint16_t> version() const { return version_; }

  void queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
             std::size_t inCount) override;
  // Sends the queue. False on a USB failure; every reply then reads 0xFF.
  bool flush() override;
  std::size_t readChunk() const override { return 64 * 1024; }
  // One stream packet of status: about 0.2 ms of SPI clock.
  std::size_t statusReadsPerPage() const override;
  std::chrono::nanoseconds spiByteTime() const override;

  bool beginCall() override;

  ProgrammerReport describe() const override;
  // The device has one clock: that is what is set, whatever is asked.
  bool setClock(std::uint32_t khz, std::uint32_t& set) override;

 private:
  void select();

  Ch341aBatch batch_;
  bool started_ = false;
  std::optional<std::uint16_t> version_;
};

}  // namespace brevix::ostrave
