#include "devices/sim/model_timing.h"

#include <algorithm>
#include <cmath>

#include "devices/usb/ch341a_protocol.h"

namespace brevix::sim {

namespace ch341a = usb::ch341a;

// ---- the ideal rows -------------------------------------------------------------------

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
// bulk packets, SPI at the often quoted 1.5 MHz (kinder than the clock a
// public driver states, ch341a::kSpiClockHz). Its buffers are assumed: the
// endpoint takes the next command packet while the SPI engine runs one,
// and the engine fills one reply while the host reads the other.
const ProgrammerTiming kCh341aIdeal{"CH341A", kFullSpeedBus, ch341a::kPacketSize,
                                    ch341a::kQuotedSpiClockHz, 1, 2};

// The CH347 in SPI mode, from its public protocol facts: high speed,
// 512-byte bulk packets, one command frame of up to 510 bytes a packet,
// SPI at 60 MHz divided by a power of two (30 MHz is the library's
// default). Assumed: double-buffered endpoints both ways and 2 us of
// firmware work a frame.
const ProgrammerTiming kCh347Ideal{"CH347", kHighSpeedBus, 512, 30e6, 2, 2, 2'000};

// An FTDI MPSSE channel, from FTDI's data sheets and application notes:
// high speed, 512-byte bulk packets, SPI at 60 MHz / ((1 + divisor) * 2),
// 30 MHz at most; the command processor is hardware, so nothing is charged
// a packet past its SPI bytes (no public figure says otherwise). The ideal
// row gives it the FT2232H's 4 KiB buffers each way (eight packets).
const ProgrammerTiming kFt232hIdeal{"FT232H", kHighSpeedBus, 512, 30e6, 8, 8, 0};

// ---- the calibrated rows --------------------------------------------------------------
//
// Fitted to the published read and write times of other tools on real
// hardware (a W25Q32 on one machine, from a public comparison table), by
// replaying each tool's traffic on the model; bench/devices/
// calibration_bench.cpp prints every replay beside its published figure.

// That machine's host controller reports a transfer's end at the end of
// its 1 ms frame, so a transfer that waits on another goes in the next
// frame: a tool that waits for every transfer gets one a frame
// (ch341prog's read takes one 31-byte reply a frame, 135 s for 4 MiB;
// SNANDer and IMSProg wait on 20 frames a page, 327 s). The host reacts
// well within the frame.
const UsbBusTiming kFullSpeedHostBus{"full speed", 12e6, 13, 20'000, 1'000'000};

// At high speed that host takes about 0.1 ms from one transfer's end to
// the next one it waited for (ch347-nor-prog waits on one transfer for
// each 507-byte answer frame of a read, 1.1 s for 4 MiB, and on 18 a page,
// 28.9 s; one figure each side of 107 us).
const UsbBusTiming kHighSpeedHostBus{"high speed", 480e6, 55, 107'000};

// The CH341A does one thing at a time: it takes a command packet only
// when idle, clocks it, and runs the next only once the host has read its
// reply, with 6 us of firmware a packet. A 31-byte stream packet costs its
// OUT packet, its SPI bytes at 1.4 MHz (the clock a public driver states,
// and ours) and its reply on the wire one after the other, 242.5 us: the streams of flashrom, SNANDer and IMSProg (33 to 35 s
// for 4 MiB) come within 2.5 %.
const ProgrammerTiming kCh341aCalibrated{
    "CH341A", kFullSpeedHostBus, ch341a::kPacketSize, ch341a::kSpiClockHz, 0, 1, 6'000};

// The CH347 likewise runs one command frame at a time and clocks the next
// answer frame only once the last is read, with 5 us of firmware a frame,
// at its nominal clock (ch347-nor-prog's own README states 4950 KiB/s at
// 60 MHz, which a slower engine could not give).
const ProgrammerTiming kCh347Calibrated{"CH347", kHighSpeedHostBus, 512, 30e6, 0, 1, 5'000};

// The FT232H on the same host as the CH347 above (no published timing of
// an FTDI tool on that machine exists to fit it to): the FT232H's own
// 1 KiB receive and transmit buffers, two packets each way (its data
// sheet), and no time a packet past the SPI bytes. What reads pay on
// this device is the latency timer: a packet that is not full goes only at
// a send-immediate or when the timer runs out (FTDI's AN232B-04), which
// is the "3 to 7 ms" a flash instruction costs flashrom on an FT2232H
// (its mailing list, 2015), whose reads send no send-immediate.
const ProgrammerTiming kFt232hCalibrated{"FT232H", kHighSpeedHostBus, 512, 30e6, 2, 2, 0};

// ---- use ------------------------------------------------------------------------------

const char* profileName(SimProfile profile) {
  return profile == SimProfile::Ideal ? "ideal" : "calibrated";
}

std::optional<SimProfile> profileNamed(const std::string& text) {
  if (text == "calibrated") return SimProfile::Calibrated;
  if (text == "ideal") return SimProfile::Ideal;
  return std::nullopt;
}

const ProgrammerTiming& ch341aTiming(SimProfile profile) {
  return profile == SimProfile::Ideal ? kCh341aIdeal : kCh341aCalibrated;
}

const ProgrammerTiming& ch347Timing(SimProfile profile) {
  return profile == SimProfile::Ideal ? kCh347Ideal : kCh347Calibrated;
}

const ProgrammerTiming& ft232hTiming(SimProfile profile) {
  return profile == SimProfile::Ideal ? kFt232hIdeal : kFt232hCalibrated;
}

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
