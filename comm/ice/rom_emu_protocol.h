// The ROM emulator's own vendor requests, its write command packet and the
// status codes of its writes. The firmware requests 0x10..0x15 are those
// of the ICE (usb_ice_protocol.h).
#pragma once

#include <cstdint>

namespace brevix::comm {

enum RomEmuRequest : std::uint8_t {
  kRomRequestStatus = 0x20,
  kRomRequestLoadAddress = 0x21,
  kRomRequestLoadLength = 0x22,
  kRomRequestBeginKind0 = 0x23,
  kRomRequestChecksumKind0 = 0x24,
  kRomRequestBeginKind1 = 0x25,
  kRomRequestChecksumKind1 = 0x26,
  kRomRequestStart = 0x27,
  kRomRequestBeginKind2 = 0x28,
  kRomRequestChecksumKind2 = 0x29,
  kRomRequestData = 0x2A,
  kRomRequestBlock = 0x2B,
};

// Write packet: command, 32-bit target address, 32-bit length L, L bytes.
enum RomEmuCommand : std::uint8_t {
  kRomCommandLoadKind0 = 0,
  kRomCommandLoadKind1 = 1,
  kRomCommandStart = 2,
  kRomCommandLoadKind2 = 3,
};
inline constexpr std::uint32_t kRomPacketHeaderSize = 9;

// Read: the command in the buffer's first byte.
enum RomEmuReadCommand : std::uint8_t {
  kRomReadStatusAndData = 0,
  kRomReadData = 1,
  kRomReadBlock = 2,
};

enum RomEmuStatus : std::uint32_t {
  kRomStatusDone = 0,
  kRomStatusAddressRefused = 1,
  kRomStatusLengthRefused = 2,
  kRomStatusNotReady = 3,
  kRomStatusBulkFailed = 4,
  kRomStatusChecksumFailed = 5,
  kRomStatusInvalid = 6,
};

inline constexpr std::uint32_t kRomPieceSize = 65536;
inline constexpr std::uint32_t kRomStatusReplySize = 5;
inline constexpr std::uint32_t kRomEchoSize = 4;
inline constexpr std::uint16_t kRomSetupReplyLength = 16;
inline constexpr std::uint16_t kRomDataRequestLength = 0x1000;
inline constexpr std::uint32_t kRomDataReplySize = 65536;
inline constexpr std::uint32_t kRomDataHeaderSize = 3;  // status byte, two more bytes
inline constexpr std::uint32_t kRomBlockSize = 64;

}  // namespace brevix::comm
