// A CH341A as the SPI master of the chip in its socket: its frames, its
// link and the back end's row for it.
//
// Chip select rises at the start of the next transaction, whose pin
// packet raises it before lowering it again, or when the link stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "devices/ostrave/usb_link.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

// 1a86:5512, the CH341A in SPI mode.
extern const UsbProgrammer kCh341aProgrammer;

// One exchange of CH341A traffic under construction: chip-select packets
// and SPI stream packets, cut into bulk transfers, and where each reply
// byte goes.
//
// The device clocks every byte of a stream packet, so a stream packet
// cannot be padded: one that is not full must be the short packet that
// ends its transfer. A pin packet stops at its end marker and is padded to
// a full packet, so more can follow it in the same transfer.
class Ch341aBatch final : public UsbFrames {
 public:
  Ch341aBatch();

  std::size_t streamBytes() const { return replyBytes_; }
  // What the device answered, once the exchange is done.
  const usb::ExactAnswers& replies() const { return replies_; }

  // One UIO packet with these sub-commands and the end marker.
  void pins(std::initializer_list<std::uint8_t> subCommands);
  // n bytes to clock out (0xFF where `mosi` is null), their replies to
  // `replyInto` (dropped where null) once the exchange is answered.
  void stream(const std::uint8_t* mosi, std::uint8_t* replyInto, std::size_t n);

  // Closes the last transfer.
  usb::BulkExchange& exchange() override;
  // The replies, in chip bit order, to their places; a short answer
  // leaves 0xFF where it falls short.
  bool deliver() override;
  void deliverNothing() override;
  void clear() override;

 private:
  struct Destination {
    std::size_t replyOffset;
    std::uint8_t* into;
    std::size_t n;
  };

  void endTransfer();

  usb::ExactAnswers replies_;
  std::size_t transferStart_ = 0;
  std::size_t packetFill_ = 0;  // bytes in the last stream packet; 0 when none is open
  std::size_t replyBytes_ = 0;
  std::vector<Destination> destinations_;
};

class Ch341aLink final : public UsbLink {
 public:
  explicit Ch341aLink(std::unique_ptr<usb::UsbHandle> device);
  // Releases the pins while the device is there, then closes the handle.
  ~Ch341aLink() override;

  // The chip version the device gave, if it did.
  std::optional<std::uint16_t> version() const { return version_; }

  // One stream packet of status: about 0.2 ms of SPI clock.
  std::size_t statusReadsPerPage() const override;
  // At the device's quoted clock, a little faster than the one it reports.
  std::chrono::nanoseconds spiByteTime() const override;

  ProgrammerReport describe() const override;
  // The device has one clock: that is what is set, whatever is asked.
  bool setClock(std::uint32_t khz, std::uint32_t& set) override;

 private:
  UsbFrames& frames() override { return batch_; }
  void queueFrames(const SpiTransaction& transaction) override;
  // Sets the I2C speed and drives the SPI pins.
  usb::UsbStatus setUp() override;
  // The version request, for information only: clones may stall it.
  bool answersMore() override;
  std::chrono::milliseconds timeoutFor(const usb::BulkExchange& exchange) const override;
  void select();

  Ch341aBatch batch_;
  std::optional<std::uint16_t> version_;
};

}  // namespace brevix::ostrave
