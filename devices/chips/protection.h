// How a chip's status registers say which part of it is write-protected,
// and how they are read and written: one layout per family of chips.
//
// The status registers are taken as one word: bits 0..7 are the first
// register (read with 05h), 8..15 the second, 16..23 the third.
//
// The block-protect field BP names a portion at the top of the chip (at the
// bottom with TB) that doubles with each step from its first size; the
// largest field value protects the whole chip. With SEC the portion counts
// in 4 KiB sectors (4, 8, 16, 32 KiB). CMP protects everything but that
// portion instead.
#pragma once

#include <array>
#include <cstdint>

namespace brevix::chips {

inline constexpr int kMaxStatusRegisters = 3;
inline constexpr std::uint8_t kNoBit = 0xFF;

struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // one past the last byte
  bool empty() const { return begin >= end; }
  bool overlaps(std::uint64_t offset, std::uint64_t n) const {
    return !empty() && n > 0 && offset < end && begin < offset + n;
  }
};

// How a status write is enabled and what one write carries.
enum class StatusWrite : std::uint8_t {
  // 06h, then 01h with every register of the layout (SR1, SR2).
  AllRegisters,
  // 06h, then 01h with the first register only; the chip keeps the others
  // (Macronix: the configuration register holds one-time bits).
  FirstRegister,
  // 50h (SST's EWSR), then 01h with the first register.
  Sst,
};

struct ProtectionLayout {
  const char* name;
  int registers;                            // status registers read (1..3)
  std::array<std::uint8_t, kMaxStatusRegisters> readOpcodes;
  StatusWrite write;
  bool volatileWrite;                       // 50h then 01h changes the bits until power-off
  std::array<std::uint8_t, 5> bp;           // bit numbers of BP0..BP4, kNoBit past the last
  std::uint8_t tb = kNoBit;                 // portion at the bottom
  std::uint8_t sec = kNoBit;                // portion in 4 KiB sectors
  std::uint8_t cmp = kNoBit;                // complement
  // The first portion is max(64 KiB, size / divisor); 0: always 64 KiB.
  std::uint32_t firstPortionDivisor;
  std::uint32_t writable;                   // bits a status write may change
  std::array<const char*, 8 * kMaxStatusRegisters> bitNames;  // "" where unnamed
};

// The family layouts the chip table refers to.
extern const ProtectionLayout kWinbondLayout;     // W25Q..128, GD25Q, XM25QH, BY25Q, ZB25VQ, P25Q
extern const ProtectionLayout kWinbond4BpLayout;  // W25Q256 and up: BP0..BP3, TB at bit 6
extern const ProtectionLayout kW25xLayout;        // W25X: BP0..BP2, TB, SRP
extern const ProtectionLayout kBp3Layout;         // BP0..BP2 and SRWD (M25P, EN25F, S25FL-A)
extern const ProtectionLayout kBp4Layout;         // BP0..BP3 and SRWD (EN25QH, IS25LP)
extern const ProtectionLayout kMacronixLayout;    // MX25L: BP0..BP3, QE, SRWD; configuration register
extern const ProtectionLayout kMicronLayout;      // N25Q, MT25Q: BP0..BP2, TB, BP3, SRWD
extern const ProtectionLayout kSpansionLayout;    // S25FL-S: BP0..BP2, E_ERR, P_ERR, SRWD
extern const ProtectionLayout kSstLayout;         // SST25VF: BP0..BP3, AAI, BPL

std::uint32_t blockProtectField(const ProtectionLayout& layout, std::uint32_t status);
// Largest value of the BP field.
std::uint32_t blockProtectMax(const ProtectionLayout& layout);
ByteRange protectedRange(const ProtectionLayout& layout, std::uint32_t status,
                         std::uint64_t chipSize);
// The status with protection off: BP and CMP cleared, every other bit kept.
std::uint32_t withoutProtection(const ProtectionLayout& layout, std::uint32_t status);
// Mask of the BP bits (and CMP), the bits that say whether anything is protected.
std::uint32_t protectionBits(const ProtectionLayout& layout);

}  // namespace brevix::chips
