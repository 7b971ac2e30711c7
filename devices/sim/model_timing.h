// The numbers of the timed programmer model, each with where it comes
// from: the USB bus and its host controller, the programmer's SPI clock,
// buffers and firmware. The chip's busy times come from the chip table. A
// simulator of another programmer uses the same model with rows of its own.
//
// Each programmer has two rows, its profiles: `calibrated` (the default),
// whose device and host figures bring the published timings of other
// tools within reach when their traffic is replayed on the model (see
// bench/devices/calibration_bench.cpp), and `ideal`, the older and kinder
// assumptions (the device takes packets ahead, holds two replies, spends
// nothing per packet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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
  // From one transfer's end until the host has handed over a transfer
  // that waited on it.
  Nanos roundTrip;
  // The host controller starts a transfer handed over to it at the next
  // frame of this length (it reports an end at the end of its frame, so a
  // host that waits gets one transfer a frame); 0: at once.
  Nanos frame = 0;
};

struct ProgrammerTiming {
  const char* name;
  UsbBusTiming bus;
  std::size_t packetSize;    // the bulk endpoints' largest packet
  double spiHz;              // the clock the SPI engine really shifts at
  std::size_t outBuffers;    // OUT packets the device takes while it runs another
  std::size_t replyBuffers;  // replies it holds until the host has read them
  Nanos packetTime = 0;      // the device's handling of one packet or command frame, past its SPI bytes
};

enum class SimProfile : std::uint8_t { Calibrated, Ideal };

// "calibrated", "ideal"; and back (nullopt for another text).
const char* profileName(SimProfile profile);
std::optional<SimProfile> profileNamed(const std::string& text);

// Which of the datasheet's busy times the chip takes.
enum class ChipTimes : std::uint8_t { Typical, Maximum };

extern const UsbBusTiming kFullSpeedBus;  // the ideal rows'
extern const UsbBusTiming kHighSpeedBus;
extern const ProgrammerTiming kCh341aCalibrated;
extern const ProgrammerTiming kCh341aIdeal;
extern const ProgrammerTiming kCh347Calibrated;  // at 30 MHz; the simulator sets the clock asked for
extern const ProgrammerTiming kCh347Ideal;

extern const ProgrammerTiming kFt232hCalibrated;  // at 30 MHz; the simulator sets the clock asked for
extern const ProgrammerTiming kFt232hIdeal;

const ProgrammerTiming& ch341aTiming(SimProfile profile);
const ProgrammerTiming& ch347Timing(SimProfile profile);
const ProgrammerTiming& ft232hTiming(SimProfile profile);

// The row whose clock the host-side CH341A link reports: the calibrated
// one, at ch341a::kSpiClockHz.
inline const ProgrammerTiming& kCh341aTiming = kCh341aCalibrated;

// One transfer of `bytes` on the wire: its packets and their overhead.
Nanos busTime(const ProgrammerTiming& timing, std::size_t bytes);
Nanos spiByteTime(const ProgrammerTiming& timing);
// Bytes at the SPI clock.
Nanos spiTime(const ProgrammerTiming& timing, std::uint64_t bytes);
Nanos busyTime(const chips::BusyTime& time, ChipTimes which);

inline double seconds(Nanos t) { return static_cast<double>(t) / kNanosPerSecond; }

}  // namespace brevix::sim
