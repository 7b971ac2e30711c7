// A CH341A in SPI mode, packet by packet: it runs each command packet that
// arrives on its bulk OUT endpoint against whatever its SPI pins reach and
// keeps the replies for its bulk IN endpoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "devices/sim/model_timing.h"
#include "devices/sim/spi_device.h"

namespace brevix::sim {

// What one command packet asks of the device, for its time: bytes to
// clock on SPI, delays the pin stream asks for, bytes it answers with.
struct PacketWork {
  std::size_t spiBytes = 0;
  Nanos delay = 0;
  std::size_t replyBytes = 0;
};
PacketWork workOf(const std::uint8_t* packet, std::size_t n);

class Ch341aDevice {
 public:
  // One OUT packet of 1..32 bytes; `pins` is what the SPI pins reach now.
  void receive(const std::uint8_t* packet, std::size_t n, SpiDevice& pins);
  // The next IN packet, when the device has one.
  std::optional<std::vector<std::uint8_t>> nextReply();
  std::size_t pendingReplies() const { return replies_.size(); }

  std::uint8_t outputs() const { return outputs_; }
  std::uint8_t directions() const { return directions_; }
  int i2cSpeed() const { return i2cSpeed_; }
  // The level the chip sees on CS: low only while D0 drives it low.
  bool chipSelectLow() const;
  // Power-on state, as after a replug.
  void reset();

 private:
  void runUio(const std::uint8_t* body, std::size_t n, SpiDevice& pins);
  void runI2c(const std::uint8_t* body, std::size_t n);
  void runSpi(const std::uint8_t* body, std::size_t n, SpiDevice& pins);
  void setPins(std::uint8_t outputs, std::uint8_t directions, SpiDevice& pins);
  bool clocksSpi() const;

  std::uint8_t outputs_ = 0;
  std::uint8_t directions_ = 0;  // all inputs: CS floats high through its pull-up
  int i2cSpeed_ = -1;
  std::deque<std::vector<std::uint8_t>> replies_;
  ChipSelectLine line_;
};

}  // namespace brevix::sim
