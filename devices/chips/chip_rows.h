// The vocabulary of the chip rows: the row type, busy times, erase command
// sets, 4-byte addressing methods and erase-failure flags the rows name.
// Internal to the chip table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "devices/chips/chip_table.h"

namespace brevix::chips::rows {

constexpr std::uint64_t KiB(std::uint64_t n) { return n * 1024; }
constexpr std::uint64_t MiB(std::uint64_t n) { return n * 1024 * 1024; }
constexpr std::uint32_t kMs = 1000;
constexpr std::uint32_t kS = 1000 * 1000;

// The RES answer by the common rule (log2(size) - 1), unless a row says.
inline constexpr std::uint16_t kSignatureBySize = 0x100;
inline constexpr std::uint8_t kNoSignature = 0xFF;  // ABh only wakes the chip

// One row of the table; a field a row leaves out takes the default given here.
struct Row {
  std::uint32_t jedec = 0;
  std::uint8_t continuation = 0;    // 7Fh bytes before the maker code
  std::uint64_t size = 0;
  const char* maker = "";
  const char* name = "";
  const char* aliases = "";         // other names with these facts, space-separated
  const ProtectionLayout* layout = nullptr;
  const EraseCommands* erase = nullptr;
  FourByteAddressing fourByte = {}; // above 16 MiB only
  Voltage voltage = {};
  std::uint32_t page = 256;
  WriteMode write = WriteMode::Page;
  bool sfdp = false;
  bool bootSectors = false;
  bool namedOnly = false;
  std::uint8_t assumed = 0;
  const char* references = "";
  const ChipTimings* timings = nullptr;  // null: the W25Q64JV's, scaled to the size
  EraseFailFlag eraseFail = {};
  std::uint16_t signature = kSignatureBySize;
  std::uint32_t powerOnStatus = 0;
};

// ---- busy times -------------------------------------------------------------------------
//
// Winbond's JV datasheets (W25Q16JV .. W25Q256JV, AC electrical
// characteristics) give the same page, sector, block (32 KiB: 120 ms typical,
// 1.6 s maximum; 64 KiB: 150 ms, 2 s) and status times for every size; only
// the chip erase grows with the size.
constexpr ChipTimings jv(std::uint32_t chipEraseTypS, std::uint32_t chipEraseMaxS,
                         const char* source) {
  return {{400, 3 * kMs}, {45 * kMs, 400 * kMs}, {120 * kMs, 1600 * kMs}, {150 * kMs, 2000 * kMs},
          {chipEraseTypS * kS, chipEraseMaxS * kS}, {10 * kMs, 15 * kMs}, source};
}

inline constexpr ChipTimings kW25Q16JV =
    jv(5, 25, "W25Q16JV datasheet, AC electrical characteristics");
inline constexpr ChipTimings kW25Q32JV =
    jv(10, 50, "W25Q32JV datasheet, AC electrical characteristics");
inline constexpr ChipTimings kW25Q64JV =
    jv(20, 100, "W25Q64JV datasheet, AC electrical characteristics");
inline constexpr ChipTimings kW25Q128JV =
    jv(40, 200, "W25Q128JV datasheet, AC electrical characteristics");
inline constexpr ChipTimings kW25Q256JV =
    jv(80, 400, "W25Q256JV datasheet, AC electrical characteristics");
inline constexpr ChipTimings kW25Q512JV =
    jv(160, 800, "W25Q256JV datasheet figures; chip erase scaled by size (not checked)");
inline constexpr ChipTimings kW25Q01JV =
    jv(320, 1600, "W25Q256JV datasheet figures; chip erase scaled by size (not checked)");

// SST25VF016B datasheet S71271: byte/word program 7 us typical, 10 us
// maximum; sector and both block erases (32 and 64 KiB) 18/25 ms; chip
// erase 35/50 ms. It gives no busy time for a status write, so the program
// time stands in.
inline constexpr ChipTimings kSst25vfB{{7, 10},
                                       {18 * kMs, 25 * kMs},
                                       {18 * kMs, 25 * kMs},
                                       {18 * kMs, 25 * kMs},
                                       {35 * kMs, 50 * kMs},
                                       {7, 10},
                                       "SST25VF016B datasheet S71271 (the other B parts assumed alike)"};

// For the rows without figures of their own: the W25Q64JV's, with the chip
// erase scaled by size.
inline constexpr const char* kAssumedSource =
    "assumed: W25Q64JV datasheet figures, chip erase scaled by size (own datasheet not checked)";

constexpr ChipTimings assumedFor(std::uint64_t size) {
  std::uint64_t eighths = std::max<std::uint64_t>(1, size / KiB(64));  // 8 MiB is 128
  return {{400, 3 * kMs}, {45 * kMs, 400 * kMs}, {120 * kMs, 1600 * kMs}, {150 * kMs, 2000 * kMs},
          {static_cast<std::uint32_t>(20 * eighths * kS / 128),
           static_cast<std::uint32_t>(100 * eighths * kS / 128)},
          {10 * kMs, 15 * kMs}, kAssumedSource};
}

inline constexpr std::size_t kAssumedSizes = 12;  // 64 KiB .. 128 MiB
inline constexpr std::array<ChipTimings, kAssumedSizes> kAssumedTimings = [] {
  std::array<ChipTimings, kAssumedSizes> all{};
  for (std::size_t i = 0; i < kAssumedSizes; ++i) all[i] = assumedFor(KiB(64) << i);
  return all;
}();

constexpr const ChipTimings* assumedTimings(std::uint64_t size) {
  std::size_t i = 0;
  while (i + 1 < kAssumedSizes && (KiB(64) << i) < size) ++i;
  return &kAssumedTimings[i];
}

// ---- erase-failure flags ----------------------------------------------------------------

// Macronix MX25L12835F and later: E_FAIL, bit 6 of the security register
// (2Bh), set by a failed erase and cleared by the next one.
inline constexpr EraseFailFlag kMacronixEraseFail{.readOpcode = 0x2B, .mask = 0x40};
// Micron N25Q, MT25Q: the flag status register (70h) bit 5, kept until 50h
// clears it.
inline constexpr EraseFailFlag kMicronEraseFail{
    .readOpcode = 0x70, .mask = 0x20, .clearOpcode = 0x50};
// Spansion S25FL-S and -P, Intel S33: E_ERR, bit 5 of SR1, and P_ERR, bit 6
// after a failed program, kept (and the part busy) until 30h clears them.
inline constexpr EraseFailFlag kSpansionEraseFail{
    .readOpcode = 0x05, .mask = 0x20, .clearOpcode = 0x30, .programMask = 0x40};

// ---- erase command sets -----------------------------------------------------------------
//
// Named after what they hold: opcode, then the bytes it erases (a 4-byte
// twin after it), bare opcodes for the whole chip; _4b: every addressed
// command has its usual 4-byte twin (21h, 5Ch, DCh).

constexpr EraseCommand by(std::uint8_t opcode, std::uint64_t size, std::uint8_t opcode4 = 0) {
  return {.opcode = opcode, .size = static_cast<std::uint32_t>(size), .opcode4 = opcode4};
}
constexpr EraseCommand whole(std::uint8_t opcode) { return {.opcode = opcode, .size = 0}; }

inline constexpr EraseCommands kErase20h4K21h_52h32K53h_D8h64KDCh_60h_C7h{
    {by(0x20, KiB(4), 0x21), by(0x52, KiB(32), 0x53), by(0xD8, KiB(64), 0xDC), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K21h_52h32K5Ch_D8h64KDCh_C4h64M{
    {by(0x20, KiB(4), 0x21), by(0x52, KiB(32), 0x5C), by(0xD8, KiB(64), 0xDC), by(0xC4, MiB(64))}};
inline constexpr EraseCommands kErase20h4K21h_52h32K_D8h64KDCh_60h_C7h{
    {by(0x20, KiB(4), 0x21), by(0x52, KiB(32)), by(0xD8, KiB(64), 0xDC), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K21h_D8h64KDCh_C4h32M{
    {by(0x20, KiB(4), 0x21), by(0xD8, KiB(64), 0xDC), by(0xC4, MiB(32))}};
inline constexpr EraseCommands kErase20h4K_52h32K_60h_C7h{
    {by(0x20, KiB(4)), by(0x52, KiB(32)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_52h32K_D8h32K_60h_62h_C7h{
    {by(0x20, KiB(4)), by(0x52, KiB(32)), by(0xD8, KiB(32)), whole(0x60), whole(0x62), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_52h32K_D8h32K_60h_C7h{
    {by(0x20, KiB(4)), by(0x52, KiB(32)), by(0xD8, KiB(32)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_52h32K_D8h64K{
    {by(0x20, KiB(4)), by(0x52, KiB(32)), by(0xD8, KiB(64))}};
inline constexpr EraseCommands kErase20h4K_52h32K_D8h64K_60h{
    {by(0x20, KiB(4)), by(0x52, KiB(32)), by(0xD8, KiB(64)), whole(0x60)}};
inline constexpr EraseCommands kErase20h4K_52h32K_D8h64K_60h_C7h{
    {by(0x20, KiB(4)), by(0x52, KiB(32)), by(0xD8, KiB(64)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_52h32K_D8h64K_60h_C7h_4b{
    {by(0x20, KiB(4), 0x21), by(0x52, KiB(32), 0x5C), by(0xD8, KiB(64), 0xDC), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_52h32K_D8h64K_C7h{
    {by(0x20, KiB(4)), by(0x52, KiB(32)), by(0xD8, KiB(64)), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_52h64K_D8h64K_60h_C7h{
    {by(0x20, KiB(4)), by(0x52, KiB(64)), by(0xD8, KiB(64)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_C7h{{by(0x20, KiB(4)), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_D7h4K_52h32K_D8h32K_60h_C7h{
    {by(0x20, KiB(4)), by(0xD7, KiB(4)), by(0x52, KiB(32)), by(0xD8, KiB(32)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_D7h4K_52h32K_D8h64K_60h_C7h{
    {by(0x20, KiB(4)), by(0xD7, KiB(4)), by(0x52, KiB(32)), by(0xD8, KiB(64)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_D7h4K_D8h32K_60h_C7h{
    {by(0x20, KiB(4)), by(0xD7, KiB(4)), by(0xD8, KiB(32)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_D7h4K_D8h64K_60h_C7h{
    {by(0x20, KiB(4)), by(0xD7, KiB(4)), by(0xD8, KiB(64)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_D8h32K_52h64K_60h_C7h{
    {by(0x20, KiB(4)), by(0xD8, KiB(32)), by(0x52, KiB(64)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_D8h64K_4b{
    {by(0x20, KiB(4), 0x21), by(0xD8, KiB(64), 0xDC)}};
inline constexpr EraseCommands kErase20h4K_D8h64K_60h_C7h{
    {by(0x20, KiB(4)), by(0xD8, KiB(64)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_D8h64K_60h_C7h_4b{
    {by(0x20, KiB(4), 0x21), by(0xD8, KiB(64), 0xDC), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_D8h64K_C7h{
    {by(0x20, KiB(4)), by(0xD8, KiB(64)), whole(0xC7)}};
inline constexpr EraseCommands kErase20h4K_D8h64K_C7h_4b{
    {by(0x20, KiB(4), 0x21), by(0xD8, KiB(64), 0xDC), whole(0xC7)}};
inline constexpr EraseCommands kErase20h64K_D8h64K_60h_C7h{
    {by(0x20, KiB(64)), by(0xD8, KiB(64)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase60h_C7h{{whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase81h256_20h4K_52h32K_D8h64K_60h_C7h{
    {by(0x81, 256), by(0x20, KiB(4)), by(0x52, KiB(32)), by(0xD8, KiB(64)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kErase81h256_50h2K_20h4K{
    {by(0x81, 256), by(0x50, KiB(2)), by(0x20, KiB(4))}};
inline constexpr EraseCommands kEraseC7h{{whole(0xC7)}};
inline constexpr EraseCommands kEraseD7h4K_D8h32K_C7h{
    {by(0xD7, KiB(4)), by(0xD8, KiB(32)), whole(0xC7)}};
inline constexpr EraseCommands kEraseD7h4K_D8h64K_C7h{
    {by(0xD7, KiB(4)), by(0xD8, KiB(64)), whole(0xC7)}};
inline constexpr EraseCommands kEraseD8h256K_60h_C7h{
    {by(0xD8, KiB(256)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kEraseD8h256K_C7h{{by(0xD8, KiB(256)), whole(0xC7)}};
inline constexpr EraseCommands kEraseD8h32K_C7h{{by(0xD8, KiB(32)), whole(0xC7)}};
inline constexpr EraseCommands kEraseD8h64K{{by(0xD8, KiB(64))}};
inline constexpr EraseCommands kEraseD8h64K_60h_C7h{{by(0xD8, KiB(64)), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kEraseD8h64K_60h_C7h_4b{
    {by(0xD8, KiB(64), 0xDC), whole(0x60), whole(0xC7)}};
inline constexpr EraseCommands kEraseD8h64K_C7h{{by(0xD8, KiB(64)), whole(0xC7)}};
inline constexpr EraseCommands kEraseDBh256_D8h64K{{by(0xDB, 256), by(0xD8, KiB(64))}};
inline constexpr EraseCommands kEraseDBh256_D8h64K_C7h{
    {by(0xDB, 256), by(0xD8, KiB(64)), whole(0xC7)}};

// ---- 4-byte addressing ------------------------------------------------------------------
//
// Native: 13h/12h and the erases' 4-byte twins; B7 / WrenB7: B7h enters the
// mode (after 06h); EarC5: the extended address register (C5h/C8h); Bank17:
// the bank register (17h/16h). A part up to 16 MiB needs none.

inline constexpr FourByteAddressing kNativeB7{.native = true, .mode = true};
inline constexpr FourByteAddressing kNativeB7EarC5{
    .native = true, .mode = true, .bankWrite = 0xC5, .bankRead = 0xC8,
    .bankNeedsWriteEnable = true};
inline constexpr FourByteAddressing kNativeBank17{
    .native = true, .bankWrite = 0x17, .bankRead = 0x16, .bankNeedsWriteEnable = true};
inline constexpr FourByteAddressing kNativeWrenB7{
    .native = true, .mode = true, .modeNeedsWriteEnable = true};
inline constexpr FourByteAddressing kNativeWrenB7EarC5{
    .native = true, .mode = true, .modeNeedsWriteEnable = true, .bankWrite = 0xC5,
    .bankRead = 0xC8, .bankNeedsWriteEnable = true};
inline constexpr FourByteAddressing kWrenB7{.mode = true, .modeNeedsWriteEnable = true};
inline constexpr FourByteAddressing kWrenB7EarC5{
    .mode = true, .modeNeedsWriteEnable = true, .bankWrite = 0xC5, .bankRead = 0xC8,
    .bankNeedsWriteEnable = true};

}  // namespace brevix::chips::rows
