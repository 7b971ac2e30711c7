// Instruction codes and status bits of 25-series SPI flash chips, shared
// by the chip model and the host-side flash layer.
#pragma once

#include <cstdint>

namespace brevix::spi25 {

inline constexpr std::uint8_t kWriteStatus = 0x01;
inline constexpr std::uint8_t kPageProgram = 0x02;     // SST AAI parts: one byte
inline constexpr std::uint8_t kRead = 0x03;
inline constexpr std::uint8_t kWriteDisable = 0x04;    // also ends AAI programming
inline constexpr std::uint8_t kReadStatus = 0x05;
inline constexpr std::uint8_t kWriteEnable = 0x06;
inline constexpr std::uint8_t kFastRead = 0x0B;
inline constexpr std::uint8_t kFastRead4 = 0x0C;
inline constexpr std::uint8_t kPageProgram4 = 0x12;
inline constexpr std::uint8_t kRead4 = 0x13;
inline constexpr std::uint8_t kReadStatus3 = 0x15;     // Macronix: the configuration register
inline constexpr std::uint8_t kReadBank = 0x16;
inline constexpr std::uint8_t kWriteBank = 0x17;
inline constexpr std::uint8_t kWriteStatus3 = 0x11;
inline constexpr std::uint8_t kSectorErase = 0x20;     // 4 KiB
inline constexpr std::uint8_t kSectorErase4 = 0x21;
inline constexpr std::uint8_t kWriteStatus2 = 0x31;
inline constexpr std::uint8_t kReadStatus2 = 0x35;
inline constexpr std::uint8_t kVolatileStatusEnable = 0x50;  // SST: EWSR
inline constexpr std::uint8_t kBlockErase32 = 0x52;    // 32 KiB
inline constexpr std::uint8_t kReadSfdp = 0x5A;
inline constexpr std::uint8_t kBlockErase32_4 = 0x5C;
inline constexpr std::uint8_t kChipEraseAlt = 0x60;
inline constexpr std::uint8_t kManufacturerId = 0x90;
inline constexpr std::uint8_t kSignature = 0xAB;       // RES: electronic signature
inline constexpr std::uint8_t kAaiWordProgram = 0xAD;  // SST
inline constexpr std::uint8_t kEnter4ByteMode = 0xB7;
inline constexpr std::uint8_t kExtendedAddressWrite = 0xC5;
inline constexpr std::uint8_t kChipErase = 0xC7;
inline constexpr std::uint8_t kExtendedAddressRead = 0xC8;
inline constexpr std::uint8_t kBlockErase64 = 0xD8;    // 64 KiB
inline constexpr std::uint8_t kBlockErase64_4 = 0xDC;
inline constexpr std::uint8_t kExit4ByteMode = 0xE9;
inline constexpr std::uint8_t kJedecId = 0x9F;
inline constexpr std::uint8_t kReadFlagStatus = 0x70;  // Micron: bit 7 ready, erase-fail flags

inline constexpr std::uint8_t kStatusBusy = 0x01;          // WIP
inline constexpr std::uint8_t kStatusWriteEnabled = 0x02;  // WEL
inline constexpr std::uint8_t kStatusAai = 0x40;           // SST: AAI programming under way

inline constexpr std::uint32_t kPageSize = 256;
inline constexpr std::uint32_t kSectorSize = 4 * 1024;
inline constexpr std::uint32_t kBlock32Size = 32 * 1024;
inline constexpr std::uint32_t kBlock64Size = 64 * 1024;
// Above this, three address bytes no longer reach every byte.
inline constexpr std::uint64_t kThreeByteLimit = std::uint64_t{1} << 24;

inline constexpr std::uint8_t kWinbondId = 0xEF;

// What follows a command's opcode on the wire.
enum class Address : std::uint8_t {
  None,
  Mode,   // three or four bytes, as the chip's address mode is
  Three,  // three bytes whatever the mode (SFDP, the manufacturer id)
  Four,   // four bytes whatever the mode: the native 4-byte commands
};

struct CommandLayout {
  std::uint8_t opcode = 0;
  Address address = Address::None;
  int dummyBytes = 0;
  bool readsData = false;  // then the data read: the memory array, or the SFDP table
};

// The commands whose header is more than their opcode; the AAI word
// program, whose first command alone carries an address, is the chip's
// own business.
inline constexpr CommandLayout kCommandLayouts[] = {
    {.opcode = kRead, .address = Address::Mode, .readsData = true},
    {.opcode = kFastRead, .address = Address::Mode, .dummyBytes = 1, .readsData = true},
    {.opcode = kRead4, .address = Address::Four, .readsData = true},
    {.opcode = kFastRead4, .address = Address::Four, .dummyBytes = 1, .readsData = true},
    {.opcode = kReadSfdp, .address = Address::Three, .dummyBytes = 1, .readsData = true},
    {.opcode = kPageProgram, .address = Address::Mode},
    {.opcode = kPageProgram4, .address = Address::Four},
    {.opcode = kSectorErase, .address = Address::Mode},
    {.opcode = kSectorErase4, .address = Address::Four},
    {.opcode = kBlockErase32, .address = Address::Mode},
    {.opcode = kBlockErase32_4, .address = Address::Four},
    {.opcode = kBlockErase64, .address = Address::Mode},
    {.opcode = kBlockErase64_4, .address = Address::Four},
    {.opcode = kManufacturerId, .address = Address::Three},
    {.opcode = kSignature, .dummyBytes = 3},
};

// The layout of `opcode`; a command not listed is its opcode alone.
constexpr CommandLayout layoutOf(std::uint8_t opcode) {
  for (const CommandLayout& layout : kCommandLayouts) {
    if (layout.opcode == opcode) return layout;
  }
  return {.opcode = opcode};
}

}  // namespace brevix::spi25
