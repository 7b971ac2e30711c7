// What the CH347 USB-to-SPI bridge understands in its SPI function, shared
// by the host-side driver and the simulated device: ids, interfaces,
// endpoints, command frames, the configuration block and the clock.
//
// Every command is one frame in one bulk OUT transfer: a command byte, a
// 16-bit little-endian payload length, then the payload. Answers come back
// the same way on the bulk IN endpoint, one frame a transfer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix::usb::ch347 {

inline constexpr std::uint16_t kVendorId = 0x1A86;
inline constexpr std::uint16_t kCh347tProductId = 0x55DB;  // CH347T in mode 1 (UART + SPI + I2C)
inline constexpr std::uint16_t kCh347fProductId = 0x55DE;  // CH347F

// The SPI function's interface: 2 on a CH347T in mode 1, 4 on a CH347F.
inline constexpr int kCh347tInterface = 2;
inline constexpr int kCh347fInterface = 4;

inline constexpr std::uint8_t kBulkOut = 0x06;
inline constexpr std::uint8_t kBulkIn = 0x86;
inline constexpr std::size_t kPacketSize = 512;
// The vendor driver never sends more than 510 bytes a frame.
inline constexpr std::size_t kFrameSize = 510;
inline constexpr std::size_t kHeaderSize = 3;
inline constexpr std::size_t kMaxPayload = kFrameSize - kHeaderSize;

// Command bytes.
inline constexpr std::uint8_t kSetConfig = 0xC0;
inline constexpr std::uint8_t kChipSelect = 0xC1;
inline constexpr std::uint8_t kWriteRead = 0xC2;  // full duplex: a byte back for each sent
inline constexpr std::uint8_t kRead = 0xC3;       // payload: a 32-bit count to clock in
inline constexpr std::uint8_t kWrite = 0xC4;      // answered by a one-byte status
inline constexpr std::uint8_t kGetConfig = 0xCA;

// The chip-select frame: its first payload byte drives CS1, its sixth CS2;
// without kCsChange the line stays as it is.
inline constexpr std::size_t kChipSelectPayload = 10;
inline constexpr std::size_t kCs1Offset = 0;
inline constexpr std::size_t kCs2Offset = 5;
inline constexpr std::uint8_t kCsChange = 0x80;
inline constexpr std::uint8_t kCsDeassert = 0x40;
inline constexpr std::uint8_t kCsAssert = 0x00;

// The configuration block (payload of kSetConfig): 16-bit little-endian
// fields of the device's SPI control register, OR'd together by its
// firmware, then a few bytes of its own.
inline constexpr std::size_t kConfigPayload = 26;
inline constexpr std::size_t kCfgMasterMode = 2;    // 0x0104: master
inline constexpr std::size_t kCfgPolarity = 6;      // 0x0002: clock idles high
inline constexpr std::size_t kCfgPhase = 8;         // 0x0001: sample on the trailing edge
inline constexpr std::size_t kCfgChipSelect = 10;   // 0x0200: software CS
inline constexpr std::size_t kCfgDivisor = 12;      // divisor << 3
inline constexpr std::size_t kCfgBitOrder = 14;     // 0x0080: least significant bit first
inline constexpr std::size_t kCfgCrc = 16;          // CRC polynomial, 7 by default
inline constexpr std::size_t kCfgOutByte = 20;      // what MOSI carries while a read clocks in
inline constexpr std::size_t kCfgCsPolarity = 21;   // bit 7: CS1 active high, bit 6: CS2
inline constexpr std::uint16_t kMasterMode = 0x0104;
inline constexpr std::uint16_t kSoftwareChipSelect = 0x0200;
inline constexpr std::uint16_t kLsbFirst = 0x0080;
inline constexpr std::uint8_t kCs1ActiveHigh = 0x80;
inline constexpr int kDivisorShift = 3;
inline constexpr int kMostDivisor = 7;

// The SPI clock is 60 MHz halved `divisor` times.
inline constexpr std::uint32_t kBaseClockKhz = 60'000;
constexpr double clockHz(int divisor) { return 60e6 / static_cast<double>(1u << divisor); }

// The status a write or configuration frame answers with: success.
inline constexpr std::uint8_t kStatusOk = 0x00;

}  // namespace brevix::usb::ch347
