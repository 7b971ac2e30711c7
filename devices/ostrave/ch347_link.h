// A CH347 as the SPI master of the chip in its socket.
//
// SPI traffic is queued and goes out as one exchange when a reply is
// needed (or on flush): every transaction is a chip-select frame, its
// write, read or full-duplex frames, and a deselect frame, all queued
// together with the IN transfers for their answers, so that a whole
// page program with its write enable and status polls costs one round
// trip. Short transactions ride in one full-duplex frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/ostrave/ch347_batch.h"
#include "devices/ostrave/usb_link_base.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

class Ch347Link final : public UsbLinkBase {
 public:
  // `product` says which CH347 it is (and so its SPI interface);
  // `divisor` the clock to set up.
  Ch347Link(std::unique_ptr<usb::UsbHandle> usb, std::uint16_t product, int divisor);
  // Raises chip select while the device is there, then closes the handle.
  ~Ch347Link() override;
  Ch347Link(const Ch347Link&) = delete;
  Ch347Link& operator=(const Ch347Link&) = delete;

  // Claims the SPI interface and configures it: mode 0, MSB first, the
  // chosen clock, chip select high.
  usb::UsbStatus start() override;
  bool answers() override;

  void queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
             std::size_t inCount) override;
  // Sends the queue. False on a USB failure or an answer that is not the
  // one asked for; every reply then reads 0xFF.
  bool flush() override;
  std::size_t readChunk() const override { return 64 * 1024; }
  // One full-duplex frame of status.
  std::size_t statusReadsPerPage() const override;
  std::chrono::nanoseconds spiByteTime() const override;

  bool beginCall() override;

  ProgrammerReport describe() const override;
  bool setClock(std::uint32_t khz, std::uint32_t& set) override;
  int divisor() const { return divisor_; }

 private:
  std::chrono::milliseconds timeoutFor(std::size_t spiBytes) const;

  std::uint16_t product_;
  int divisor_;
  Ch347Batch batch_;
  bool started_ = false;
};

}  // namespace brevix::ostrave
