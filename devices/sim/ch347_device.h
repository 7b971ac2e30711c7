// A CH347 in SPI mode, frame by frame: it runs each command frame that
// arrives on its bulk OUT endpoint against whatever its SPI pins reach and
// keeps the answer frames for its bulk IN endpoint. A read asks for more
// than one frame holds: the device clocks it in pieces, one answer frame
// each (readPiece), so that a timed bus can give each piece its time.
//
// It is strict where a driver could go wrong unseen: a transfer that is
// not exactly one well-formed frame, or a frame it does not know, is
// dropped and counted, and SPI clocked with chip select high reaches no
// chip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "devices/sim/spi_device.h"

namespace brevix::sim {

// The SPI set-up the last configuration frame asked for.
struct Ch347SpiConfig {
  int divisor = 1;  // 30 MHz until configured (assumed power-on value)
  int mode = 0;     // CPOL << 1 | CPHA
  bool lsbFirst = false;
  bool csActiveHigh = false;
  std::uint8_t outByte = 0x00;  // MOSI while a read clocks in
  bool master = false;
};

class Ch347Device {
 public:
  // One OUT transfer. A read frame only announces its bytes: clock them
  // with readPiece.
  void receive(const std::uint8_t* frame, std::size_t n, SpiDevice& pins);
  // Bytes a read still has to clock in.
  std::size_t readPending() const { return readLeft_; }
  // The next piece of the read (at most one frame's worth); its bytes.
  std::size_t readPiece(SpiDevice& pins);
  // SPI bytes the frame clocks, and the bytes of its first answer (0:
  // none), for its time on a modelled clock; a read's first piece.
  static std::size_t spiBytesOf(const std::uint8_t* frame, std::size_t n);
  static std::size_t answerBytesOf(const std::uint8_t* frame, std::size_t n);

  // The next IN frame, when the device has one.
  std::optional<std::vector<std::uint8_t>> nextReply();
  std::size_t pendingReplies() const { return replies_.size(); }

  const Ch347SpiConfig& config() const { return config_; }
  bool configured() const { return configured_; }
  // The level of CS1 as the chip sees it: asserted (selected) or not.
  bool chipSelected() const;
  std::uint64_t droppedFrames() const { return dropped_; }
  std::uint64_t clockedUnselected() const { return unselectedBytes_; }
  // Power-on state, as after a replug.
  void reset() { *this = Ch347Device(); }

 private:
  void configure(const std::uint8_t* payload, std::size_t n);
  void chipSelect(const std::uint8_t* payload, std::size_t n, SpiDevice& pins);
  // Clocks n bytes; the chip's answer into `miso` (may be null).
  void clock(const std::uint8_t* mosi, std::uint8_t* miso, std::size_t n, SpiDevice& pins);
  void answer(std::uint8_t command, const std::uint8_t* data, std::size_t n);
  void setLine(bool asserted, SpiDevice& pins);

  Ch347SpiConfig config_;
  bool configured_ = false;
  bool lineAsserted_ = false;  // the logical state the host drove
  std::size_t readLeft_ = 0;
  std::deque<std::vector<std::uint8_t>> replies_;
  std::uint64_t dropped_ = 0;
  std::uint64_t unselectedBytes_ = 0;
  ChipSelectLine line_;
};

}  // namespace brevix::sim
