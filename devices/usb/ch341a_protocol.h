// What the CH341A USB-to-SPI bridge understands, shared by the host-side
// driver and the simulated device: ids, endpoints, command bytes, pins.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix::usb::ch341a {

inline constexpr std::uint16_t kVendorId = 0x1A86;
inline constexpr std::uint16_t kSpiModeProductId = 0x5512;
// The same board with its mode jumper on serial (UART): no SPI here.
inline constexpr std::uint16_t kSerialModeProductId = 0x5523;

inline constexpr int kInterface = 0;
inline constexpr std::uint8_t kBulkOut = 0x02;
inline constexpr std::uint8_t kBulkIn = 0x82;
inline constexpr std::size_t kPacketSize = 32;
// An SPI stream packet: its command byte, then the bytes to clock.
inline constexpr std::size_t kStreamBytesPerPacket = kPacketSize - 1;

// The device's one SPI clock, as a public driver states it: what our
// driver reports and the timed model's calibrated device shifts at.
inline constexpr double kSpiClockHz = 1.4e6;
// The figure often quoted for it: what a byte takes at least, so that
// status polls sized by it never fall short on a board a little faster
// than stated (the timed model's ideal device shifts at it).
inline constexpr double kQuotedSpiClockHz = 1.5e6;

// Vendor request, device to host: the chip version.
inline constexpr std::uint8_t kVendorIn = 0xC0;
inline constexpr std::uint8_t kVersionRequest = 0x5F;

// First byte of a command packet.
inline constexpr std::uint8_t kSpiStream = 0xA8;
inline constexpr std::uint8_t kUioStream = 0xAB;
inline constexpr std::uint8_t kI2cStream = 0xAA;

// Inside a UIO stream; the low six bits carry the value.
inline constexpr std::uint8_t kUioSetOutputs = 0x80;
inline constexpr std::uint8_t kUioSetDirections = 0x40;
inline constexpr std::uint8_t kUioDelayMicroseconds = 0xC0;
inline constexpr std::uint8_t kUioReadInputs = 0x00;
inline constexpr std::uint8_t kUioEnd = 0x20;
inline constexpr std::uint8_t kUioKindMask = 0xC0;
inline constexpr std::uint8_t kUioValueMask = 0x3F;

// Inside an I2C stream.
inline constexpr std::uint8_t kI2cSetSpeed = 0x60;  // | 0..3: 20, 100, 400, 750 kHz
inline constexpr std::uint8_t kI2cEnd = 0x00;
inline constexpr std::uint8_t kI2cSpeed100kHz = 1;

// Pins D0..D7.
inline constexpr std::uint8_t kPinCs = 0x01;    // D0
inline constexpr std::uint8_t kPinSck = 0x08;   // D3
inline constexpr std::uint8_t kPinMosi = 0x20;  // D5
inline constexpr std::uint8_t kPinMiso = 0x80;  // D7

// CS high, SCK low, data out high; and the same with CS low.
inline constexpr std::uint8_t kOutputsIdle = 0x37;
inline constexpr std::uint8_t kOutputsSelected = 0x36;
inline constexpr std::uint8_t kDirectionsSpi = 0x3F;
inline constexpr std::uint8_t kDirectionsReleased = 0x00;

// The device shifts least significant bit first; 25-series chips want the
// most significant first, so every byte crosses the wire reversed.
constexpr std::uint8_t reverseBits(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

}  // namespace brevix::usb::ch341a
