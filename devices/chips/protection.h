// How a chip's status registers say which part of it is write-protected,
// and how they are read and written: one layout per family of chips.
//
// The status registers are taken as one word: bits 0..7 are the first
// register (read with 05h), 8..15 the second, 16..23 the third, in the order
// of the layout's read opcodes (a configuration register read with 15h or
// 35h counts as the second).
//
// The block-protect field BP names a portion at the top of the chip (at the
// bottom with TB) that doubles with each step from its first size; the
// largest field value protects the whole chip. With SEC the portion counts
// in 4 KiB sectors (4, 8, 16, 32 KiB). CMP protects everything but that
// portion instead. The rule says how the first size follows from the chip
// size and the BP field.
#pragma once

#include <array>
#include <cstdint>

namespace brevix::chips {

inline constexpr int kMaxStatusRegisters = 3;
inline constexpr std::uint8_t kNoBit = 0xFF;
inline constexpr std::size_t kMaxBlockProtectBits = 5;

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
  // (Macronix: the configuration register holds one-time bits) or takes
  // them with a command of their own (writeOpcodes).
  FirstRegister,
  // 50h (SST's EWSR), then 01h with the first register.
  Sst,
};

// How the BP field turns into the size of the protected portion.
enum class ProtectionRule : std::uint8_t {
  // Nothing the status registers say is a protected range.
  None,
  // From 64 KiB, or from the size that lets the largest value below "all"
  // cover half the chip when that is more (size / 64 with three BP bits).
  Scaled,
  // From 64 KiB however large the chip (EN25QH64).
  Fixed64K,
  // As Scaled; CMP also inverts the BP field (MX25L3206E, MX25L6406E).
  InvertingCmp,
  // Twice the Scaled portion: the top BP bit reads as "all" (MX25L6436E).
  Doubled,
  // Values below 3 protect nothing, 3 protects a sixteenth (FM25W128).
  FromSixteenth,
  // Any BP bit set: the whole chip is taken as protected. For parts that
  // protect sector by sector and show only a summary (Atmel's SWP).
  Any,
};

struct ProtectionLayout {
  const char* name;
  int registers = 1;                         // status registers read (1..3)
  std::array<std::uint8_t, kMaxStatusRegisters> readOpcodes{};
  StatusWrite write = StatusWrite::FirstRegister;
  bool volatileWrite = false;                // 50h then 01h changes the bits until power-off
  std::array<std::uint8_t, kMaxBlockProtectBits> bp{kNoBit, kNoBit, kNoBit, kNoBit, kNoBit};
  std::uint8_t tb = kNoBit;                  // portion at the bottom
  std::uint8_t sec = kNoBit;                 // portion in 4 KiB sectors
  std::uint8_t cmp = kNoBit;                 // complement
  ProtectionRule rule = ProtectionRule::Scaled;
  std::uint32_t writable = 0;                // bits a status write may change
  std::array<const char*, 8 * kMaxStatusRegisters> bitNames{};  // null or "" where unnamed
  // A write of one register alone, by register (01h, 31h, 11h); 0 where the
  // register has no command of its own.
  std::array<std::uint8_t, kMaxStatusRegisters> writeOpcodes{};
  // One command, after 06h, that lifts the protection of every block (SST26's
  // ULBPR, 98h); 0 none.
  std::uint8_t unlockOpcode = 0;
  // Every block comes up locked by a register of its own (SST26's block
  // protection register), whatever the status says.
  bool lockedAtPowerOn = false;
};

// The family layouts the chip table refers to.
extern const ProtectionLayout kW25qLayout;             // W25Q..128: BP0-2 TB SEC, CMP in SR2; 01h takes both
extern const ProtectionLayout kW25qTwoByteLayout;      // the same bits; 01h takes both, no 31h
extern const ProtectionLayout kW25qPerRegisterLayout;  // the same bits; SR2 only by 31h (GD25Q32/64, XM25QH)
extern const ProtectionLayout kW25qPerRegister3Layout; // the same, three registers (GD25Q127C)
extern const ProtectionLayout kW25qThreeByteLayout;    // the same, 01h takes three registers (S25FL128L)
extern const ProtectionLayout kW25qSr1Layout;          // BP0-2 TB SEC in SR1 only (A25L032)
extern const ProtectionLayout kGd25f64Layout;          // W25Q bits, CMP in SR3 bit 4
extern const ProtectionLayout kFm25w128Layout;         // W25Q bits, protection from a sixteenth
extern const ProtectionLayout kW25q256Layout;          // W25Q256 and up: BP0-3, TB at bit 6, CMP
extern const ProtectionLayout kBp4Tb6CmpTwoByteLayout; // the same bits, two registers (GD25LB256F)
extern const ProtectionLayout kGd25b512Layout;         // BP0-3, TB bit 6, CMP in SR3 bit 3
extern const ProtectionLayout kBp4Tb6Layout;           // BP0-3, TB bit 6, no CMP
extern const ProtectionLayout kBp4Tb6PerRegisterLayout;  // the same, SR2 by 31h (XM25QH256C)
extern const ProtectionLayout kBp4Tb6PerRegister3Layout; // the same, three registers (GD25Q256)
extern const ProtectionLayout kW25xLayout;             // W25X40..W25X64: BP0-2, TB, SRP
extern const ProtectionLayout kW25x10Layout;           // W25X10, W25X20: BP0-1, TB
extern const ProtectionLayout kW25x05Layout;           // W25X05: BP0-1
extern const ProtectionLayout kBp3TbLayout;            // BP0-2 and TB at bit 5 (EN25QH, N25Q032A)
extern const ProtectionLayout kEn25qh64Layout;         // the same, always from 64 KiB
extern const ProtectionLayout kBp2Layout;              // BP0-1 (M25P05-A..M25P20, MX25L1006E)
extern const ProtectionLayout kBp3Layout;              // BP0-2 and SRWD (M25P, EN25F, S25FL-A)
extern const ProtectionLayout kBp4Layout;              // BP0-3 and SRWD (MX25L..E, IS25LP, EN25Q)
extern const ProtectionLayout kSstLayout;              // SST25VF016B: BP0-2, AAI, BPL; EWSR
extern const ProtectionLayout kSst4Layout;             // SST25VF032B: BP0-3, AAI, BPL; EWSR
extern const ProtectionLayout kMacronixLayout;         // MX25L..F: BP0-3, TB in the configuration register
extern const ProtectionLayout kMx25lInvertLayout;      // MX25L3206E: BP0-2 and an inverting bit 5
extern const ProtectionLayout kMx25l6436Layout;        // MX25L6436E: BP0-3, doubled
extern const ProtectionLayout kMicronLayout;           // N25Q064.., MT25Q: BP0-2, TB, BP3 at bit 6
extern const ProtectionLayout kSpansionLayout;         // S25FL-S: BP0-2, TBPROT in CR1 bit 5
extern const ProtectionLayout kAtmelLayout;            // AT25DF, AT26DF: SWP summary, per-sector protection
extern const ProtectionLayout kAt25f512bLayout;        // AT25F512B: BP0
extern const ProtectionLayout kAt25fs010Layout;        // AT25FS010: BP0, BP1, BP3, BP4
extern const ProtectionLayout kAt25fs040Layout;        // AT25FS040: BP0-BP4
extern const ProtectionLayout kNoProtectionLayout;     // M45PE, LE25FW: no protection bits
extern const ProtectionLayout kSst26Layout;            // SST26VF: block protection register, 98h

std::uint32_t blockProtectField(const ProtectionLayout& layout, std::uint32_t status);
// Largest value of the BP field.
std::uint32_t blockProtectMax(const ProtectionLayout& layout);
// The number of BP bits.
int blockProtectBits(const ProtectionLayout& layout);
ByteRange protectedRange(const ProtectionLayout& layout, std::uint32_t status,
                         std::uint64_t chipSize);
// The status with protection off: BP and CMP cleared, every other bit kept.
std::uint32_t withoutProtection(const ProtectionLayout& layout, std::uint32_t status);
// Mask of the BP bits (and CMP), the bits that say whether anything is protected.
std::uint32_t protectionBits(const ProtectionLayout& layout);
// The registers 01h writes, from the first: one, unless the layout writes
// them all with it; a third register with a command of its own (W25Q256's
// 11h) is left to that command.
int registersWrittenBy01h(const ProtectionLayout& layout);

}  // namespace brevix::chips
