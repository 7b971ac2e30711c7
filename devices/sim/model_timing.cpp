#include "devices/sim/model_timing.h"

#include <algorithm>
#include <cmath>

namespace brevix::sim {

// USB 2.0, section 7.1.11: full speed is 12 Mbit/s; section 5.8.4: a bulk
// transaction carries 13 bytes of protocol overhead (table 5-9).
// A transfer submitted after another ended starts in a later 1 ms frame;
// public CH341A drivers name "about 1 ms per transfer" for synchronous
// libusb transfers, which is what queueing IN transfers avoids.
const UsbBusTiming kFullSpeedBus{"full speed", 12e6, 13, 1'000'000};

// USB 2.0: 480 Mbit/s, 55 bytes of overhead per bulk transaction (table
// 5-10), 125 us microframes.
const UsbBusTiming kHighSpeedBus{"high speed", 480e6, 55, 125'000};

// The CH341A in SPI mode, from its public protocol facts: full speed, 32-byte
// bulk packets, SPI at about 1.4 to 1.7 MHz (1.5 taken). Its buffers are
// assumed: the endpoint takes the next command packet while the SPI engine
// runs one, and the engine fills one reply while the host reads the other.
const ProgrammerTiming kCh341aTiming{"CH341A", kFullSpeedBus, 32, 1.5e6, 1, 2};

// The CH347 in SPI mode, from its public protocol facts: high speed,
// 512-byte bulk packets, one command frame of up to 510 bytes a packet,
// SPI at 60 MHz divided by a power of two (30 MHz is the library's
// default; the simulator sets the clock its configuration frame asks for).
// Assumed: double-buffered endpoints both ways and 2 us of firmware work a
// frame.
const ProgrammerTiming kCh347Timing{"CH347", kHighSpeedBus, 512, 30e6, 2, 2, 2'000};

Nanos busTime(const ProgrammerTiming& timing, std::size_t bytes) {
  std::size_t packets =
      std::max<std::size_t>(1, (bytes + timing.packetSize - 1) / timing.packetSize);
  double bits = 8.0 * static_cast<double>(bytes + packets * timing.bus.overheadBytes);
  return static_cast<Nanos>(std::llround(bits * kNanosPerSecond / timing.bus.bitsPerSecond));
}

Nanos spiByteTime(const ProgrammerTiming& timing) {
  return static_cast<Nanos>(std::llround(8.0 * kNanosPerSecond / timing.spiHz));
}

Nanos spiTime(const ProgrammerTiming& timing, std::uint64_t bytes) {
  return static_cast<Nanos>(bytes) * spiByteTime(timing);
}

Nanos busyTime(const chips::BusyTime& time, ChipTimes which) {
  std::uint32_t us = which == ChipTimes::Maximum ? time.maximumUs : time.typicalUs;
  return static_cast<Nanos>(us) * kNanosPerMicrosecond;
}

}  // namespace brevix::sim
