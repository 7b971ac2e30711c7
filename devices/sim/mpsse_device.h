// One channel of an FTDI MPSSE adapter (FT232H, FT2232H, FT4232H) as an
// SPI master: the vendor requests that set it up, and its command
// processor, which takes the bulk OUT data as one byte stream (a command
// may run across packets and transfers) and runs each command against
// whatever its SPI pins reach. What it clocks in goes to the bulk IN
// endpoint in packets that start with two modem-status bytes: a packet
// goes when it is full, at a send-immediate, or when the latency timer
// runs out (latencyExpired: the bus that keeps time says when).
//
// It is strict where a driver could go wrong unseen: outside MPSSE mode
// the stream reaches nothing; an opcode it does not know is answered with
// 0xFA and the opcode; data reach a 25-series chip as sent only in SPI
// mode 0 (out on the falling edge, in on the rising one), most significant
// bit first, with SCK, MOSI and CS driven, CS low and loopback off;
// adaptive clocking, or a wait on a pin, stalls it for good (nothing here
// drives those pins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "devices/sim/spi_device.h"

namespace brevix::sim {

// What the host has set up.
struct MpsseSetup {
  bool mpsse = false;  // bit mode 2
  int latencyMs = 16;
  std::uint8_t lowValue = 0;      // ADBUS as driven
  std::uint8_t lowDirection = 0;  // 1: output; all inputs at power-on
  int divisor = 0;
  bool divideBy5 = true;  // as at power-on: a 12 MHz base
  bool threePhase = false;
  bool adaptive = false;
  bool loopback = false;
};

// Hears of the channel's work as it goes, for a bus that keeps time.
class MpssePace {
 public:
  virtual ~MpssePace() = default;
  // Before `bytes` are clocked at the channel's clock (0: before its pins
  // change).
  virtual void clocking(std::size_t bytes) = 0;
  // A packet of `bytes` (status bytes included) waits for the host.
  virtual void packetReady(std::size_t bytes) = 0;
};

class MpsseDevice {
 public:
  // A vendor request, host to device; false: a stall. `pins` is what the
  // SPI pins reach now (a mode change lets them go).
  bool control(std::uint8_t request, std::uint16_t value, SpiDevice& pins);
  // Bytes of the command stream; `pins` is what the SPI pins reach now.
  void receive(const std::uint8_t* data, std::size_t n, SpiDevice& pins, MpssePace* pace = nullptr);

  std::size_t pendingPackets() const { return packets_.size(); }
  // The next IN packet, whole.
  std::optional<std::vector<std::uint8_t>> nextPacket();
  // Bytes clocked in that wait for a packet to go.
  std::size_t heldBytes() const { return held_.size(); }
  // The latency timer ran out: what is held goes in a short packet.
  void latencyExpired(MpssePace* pace = nullptr);

  const MpsseSetup& setup() const { return setup_; }
  // The SPI clock as set up, in Hz.
  double spiHz() const;
  // The level of CS as the chip sees it: low (selecting) or not.
  bool chipSelected() const;
  bool stalled() const { return stalled_; }
  std::uint64_t badCommands() const { return badCommands_; }
  std::uint64_t clockedUnselected() const { return unselectedBytes_; }
  // Stream bytes that came outside MPSSE mode.
  std::uint64_t ignoredBytes() const { return ignoredBytes_; }

 private:
  // The command being gathered, and a write whose data are still coming.
  void runByte(std::uint8_t byte, SpiDevice& pins, MpssePace* pace);
  bool complete() const;
  void execute(SpiDevice& pins, MpssePace* pace);
  void shift(std::uint8_t opcode, const std::uint8_t* out, std::size_t n, SpiDevice& pins,
             MpssePace* pace);
  void clock(std::uint8_t opcode, const std::uint8_t* out, std::uint8_t* in, std::size_t n,
             SpiDevice& pins);
  void setLowPins(std::uint8_t value, std::uint8_t direction, SpiDevice& pins, MpssePace* pace);
  void answer(const std::uint8_t* data, std::size_t n, MpssePace* pace);
  void send(MpssePace* pace);
  bool reachesChip() const;
  void resetMpsse(SpiDevice& pins);

  MpsseSetup setup_;
  std::vector<std::uint8_t> command_;  // opcode and arguments so far
  std::uint8_t writing_ = 0;           // the opcode of a write whose data still come
  std::size_t writeLeft_ = 0;
  std::vector<std::uint8_t> held_;
  std::deque<std::vector<std::uint8_t>> packets_;
  bool stalled_ = false;
  std::uint64_t badCommands_ = 0;
  std::uint64_t unselectedBytes_ = 0;
  std::uint64_t ignoredBytes_ = 0;
  ChipSelectLine line_;
};

}  // namespace brevix::sim
