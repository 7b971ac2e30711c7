// The numbers of the timed programmer model, each with where it comes
// from: the USB bus, the programmer's SPI clock and buffers. The chip's
// busy times come from the chip table. A simulator of another programmer
// uses the same model with a row of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/chips/chip_table.h"

namespace brevix::sim {

// Modelled time, in nanoseconds.
using Nanos = std::int64_t;
inline constexpr Nanos kNanosPerSecond = 1'000'000'000;
inline constexpr Nanos kNanosPerMicrosecond = 1'000;

struct UsbBusTiming {
  const char* speed;          // "full speed", "high speed"
  double bitsPerSecond;
  std::size_t overheadBytes;  // tokens, handshake, CRC, sync and gaps around a bulk packet
  Nanos roundTrip;            // from one transfer's end to a transfer that waited on it
};

struct ProgrammerTiming {
  const char* name;
  UsbBusTiming bus;
  std::size_t packetSize;    // the bulk endpoints' largest packet
  double spiHz;
  std::size_t outBuffers;    // OUT packets the device takes while it runs another
  std::size_t replyBuffers;  // replies it holds until the host has read them
  Nanos frameTime = 0;       // the device's handling of one command, past its SPI bytes
};

// Which of the datasheet's busy times the chip takes.
enum class ChipTimes : std::uint8_t { Typical, Maximum };

extern const UsbBusTiming kFullSpeedBus;
extern const UsbBusTiming kHighSpeedBus;
extern const ProgrammerTiming kCh341aTiming;
extern const ProgrammerTiming kCh347Timing;

// One transfer of `bytes` on the wire: its packets and their overhead.
Nanos busTime(const ProgrammerTiming& timing, std::size_t bytes);
Nanos spiByteTime(const ProgrammerTiming& timing);
// Bytes at the SPI clock.
Nanos spiTime(const ProgrammerTiming& timing, std::uint64_t bytes);
Nanos busyTime(const chips::BusyTime& time, ChipTimes which);

inline double seconds(Nanos t) { return static_cast<double>(t) / kNanosPerSecond; }

}  // namespace brevix::sim
