// What an FTDI MPSSE adapter (FT232H, FT2232H, FT4232H) understands as an
// SPI master, shared by the host-side driver and the simulated device: ids,
// interfaces and endpoints, the vendor requests that set a channel up, the
// modem-status bytes of its IN packets, and the MPSSE's commands, from
// FTDI's application notes AN_108 (the command processor) and AN_135 (its
// set-up).
//
// The MPSSE reads commands from the channel's bulk OUT endpoint as one
// byte stream, whatever the transfers; what it clocks in goes to the bulk
// IN endpoint, where every packet starts with two modem-status bytes. A
// packet goes to the host when it is full, when a send-immediate command
// asks, or when the latency timer runs out since the last one went (then
// possibly with the status bytes alone).
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix::usb::ft232h {

inline constexpr std::uint16_t kVendorId = 0x0403;
inline constexpr std::uint16_t kFt232hProductId = 0x6014;   // one channel
inline constexpr std::uint16_t kFt2232hProductId = 0x6010;  // channels A and B
inline constexpr std::uint16_t kFt4232hProductId = 0x6011;  // A to D; MPSSE on A and B

// One channel: its interface, the index its vendor requests name it by,
// its bulk endpoints.
struct Channel {
  char name;
  int interface;
  std::uint16_t requestIndex;
  std::uint8_t bulkOut;
  std::uint8_t bulkIn;
};
inline constexpr Channel kChannelA{'A', 0, 1, 0x02, 0x81};
inline constexpr Channel kChannelB{'B', 1, 2, 0x04, 0x83};

// High speed.
inline constexpr std::size_t kPacketSize = 512;
inline constexpr std::size_t kStatusBytes = 2;
inline constexpr std::size_t kPacketData = kPacketSize - kStatusBytes;
// The modem and line status an idle MPSSE channel reports (CTS, DSR; the
// transmitter empty): read, not judged.
inline constexpr std::uint8_t kModemStatusIdle = 0x32;
inline constexpr std::uint8_t kLineStatusIdle = 0x60;

// Vendor requests, host to device (bmRequestType 0x40).
inline constexpr std::uint8_t kVendorOut = 0x40;
inline constexpr std::uint8_t kReset = 0x00;  // value: what is reset
inline constexpr std::uint16_t kResetChannel = 0;
inline constexpr std::uint16_t kPurgeRx = 1;            // what the host sent, not yet taken
inline constexpr std::uint16_t kPurgeTx = 2;            // what waits for the host
inline constexpr std::uint8_t kSetLatencyTimer = 0x09;  // value: milliseconds, 1..255
inline constexpr std::uint8_t kSetBitMode = 0x0B;       // value: mode << 8 | pin mask
inline constexpr std::uint8_t kBitModeReset = 0x00;
inline constexpr std::uint8_t kBitModeMpsse = 0x02;
inline constexpr std::uint8_t kLatencyAtPowerOn = 16;

// MPSSE commands.
inline constexpr std::uint8_t kSetLowPins = 0x80;   // value, direction (1: out) of ADBUS0..7
inline constexpr std::uint8_t kGetLowPins = 0x81;   // answers one byte
inline constexpr std::uint8_t kSetHighPins = 0x82;  // ACBUS0..7
inline constexpr std::uint8_t kGetHighPins = 0x83;
inline constexpr std::uint8_t kLoopbackOn = 0x84;  // DO drives DI inside the chip
inline constexpr std::uint8_t kLoopbackOff = 0x85;
inline constexpr std::uint8_t kSetDivisor = 0x86;     // low, high: clock = base / ((1 + d) * 2)
inline constexpr std::uint8_t kSendImmediate = 0x87;  // what waits goes to the host now
inline constexpr std::uint8_t kDivideBy5Off = 0x8A;   // base clock 60 MHz
inline constexpr std::uint8_t kDivideBy5On = 0x8B;    // 12 MHz, as at power-on
inline constexpr std::uint8_t kThreePhaseOn = 0x8C;
inline constexpr std::uint8_t kThreePhaseOff = 0x8D;
inline constexpr std::uint8_t kClockBits = 0x8E;   // length - 1: clocks without data
inline constexpr std::uint8_t kClockBytes = 0x8F;  // low, high: (length - 1) bytes' worth
inline constexpr std::uint8_t kAdaptiveOn = 0x96;  // waits for RTCK on GPIOL3
inline constexpr std::uint8_t kAdaptiveOff = 0x97;
// An opcode the MPSSE does not know is answered by this, then the opcode:
// how a host knows the command stream is in step (AN_135's "bad command").
inline constexpr std::uint8_t kBadCommand = 0xFA;
inline constexpr std::uint8_t kBogusCommand = 0xAA;

// A data-shifting command is 0x10..0x3F: these bits, then its length - 1
// (two bytes, little-endian, in byte mode; one in bit mode) and, when it
// writes, the data.
inline constexpr std::uint8_t kShiftWriteFalling = 0x01;  // DO changes on the falling edge
inline constexpr std::uint8_t kShiftBits = 0x02;          // bits, not bytes
inline constexpr std::uint8_t kShiftReadFalling = 0x04;   // DI sampled on the falling edge
inline constexpr std::uint8_t kShiftLsbFirst = 0x08;
inline constexpr std::uint8_t kShiftWrite = 0x10;
inline constexpr std::uint8_t kShiftRead = 0x20;
inline constexpr std::uint8_t kShiftTms = 0x40;  // TMS commands: not data shifting
// SPI mode 0, most significant bit first: out on the falling edge, in on
// the rising one.
inline constexpr std::uint8_t kBytesOut = kShiftWrite | kShiftWriteFalling;                 // 0x11
inline constexpr std::uint8_t kBytesIn = kShiftRead;                                        // 0x20
inline constexpr std::uint8_t kBytesOutIn = kShiftWrite | kShiftRead | kShiftWriteFalling;  // 0x31
inline constexpr std::size_t kMostShiftBytes = 65536;

// ADBUS as an SPI master: SCK 0, MOSI (DO) 1, MISO (DI) 2 in, CS 3.
inline constexpr std::uint8_t kPinSck = 0x01;
inline constexpr std::uint8_t kPinMosi = 0x02;
inline constexpr std::uint8_t kPinMiso = 0x04;
inline constexpr std::uint8_t kPinCs = 0x08;
inline constexpr std::uint8_t kPinsOut = kPinSck | kPinMosi | kPinCs;  // 0x0B
inline constexpr std::uint8_t kPinsIdle = kPinCs;                      // CS high, SCK low
inline constexpr std::uint8_t kPinsSelected = 0x00;

// The MPSSE clock: 60 MHz (12 with the divide-by-5 on) over (1 + d) * 2.
inline constexpr double kBaseClockHz = 60e6;
inline constexpr double kDividedBaseClockHz = 12e6;
constexpr double clockHz(int divisor, bool divideBy5 = false) {
  return (divideBy5 ? kDividedBaseClockHz : kBaseClockHz) / ((1.0 + divisor) * 2.0);
}

}  // namespace brevix::usb::ft232h
