// What the programmer knows of each 25-series chip: one row a part (or a
// set of parts with the same facts), facts from the public references and
// the datasheets: ids, names, sizes, page sizes, erase commands, how it is
// addressed above 16 MiB, its status-register layout, its supply voltage,
// how it is written, its busy times. The rows themselves are in
// chip_rows.inc; tests/devices/chips/chip_facts.txt holds what the
// references say, and the tests hold every row to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/chips/protection.h"

namespace brevix::chips {

// A busy time as the datasheet gives it.
struct BusyTime {
  std::uint32_t typicalUs = 0;
  std::uint32_t maximumUs = 0;
};

// The chip's busy times after each kind of write, and where they come from.
struct ChipTimings {
  BusyTime pageProgram;  // one page; SST AAI parts: one two-byte word
  BusyTime sectorErase;   // 4 KiB
  BusyTime blockErase32;  // 32 KiB (52h)
  BusyTime blockErase;    // 64 KiB
  BusyTime chipErase;
  BusyTime statusWrite;
  const char* source;
};

enum class WriteMode : std::uint8_t {
  Page,        // 02h, up to a page at a time
  SstAaiWord,  // ADh auto address increment, two bytes a command; 02h one byte
  Byte,        // 02h, one byte a command (F25L008A, AT26DF041)
};

// How addresses above 16 MiB are reached. A chip may offer several; the
// flash layer picks the first of: native, mode, bank register.
struct FourByteAddressing {
  bool native = false;         // 13h/0Ch read, 12h program; erases: EraseCommand::opcode4
  bool mode = false;           // B7h enters, E9h leaves 4-byte mode
  bool modeNeedsWriteEnable = false;
  std::uint8_t bankWrite = 0;  // extended address register: C5h/C8h or 17h/16h; 0 none
  std::uint8_t bankRead = 0;
  bool bankNeedsWriteEnable = false;
};

// Where a chip tells that its last erase failed; no read opcode where it
// cannot (most parts: a finished erase is taken as done).
struct EraseFailFlag {
  std::uint8_t readOpcode = 0;   // 05h: a bit of the first status register
  std::uint8_t mask = 0;
  std::uint8_t clearOpcode = 0;  // clears an earlier failure before an erase; 0 none
  // The bit of the same register a failed program sets (Spansion's P_ERR);
  // 0 where the flag tells only of erases.
  std::uint8_t programMask = 0;
};

// One erase command of a chip.
struct EraseCommand {
  std::uint8_t opcode = 0;   // 0: past the last command of a list
  std::uint32_t size = 0;    // bytes one command erases, aligned; 0: the whole chip, no address
  std::uint8_t opcode4 = 0;  // the same erase with a 4-byte address (21h, 5Ch, DCh); 0 none
};

inline constexpr std::size_t kMaxEraseCommands = 6;
// A chip's erase commands: the addressed ones smallest first, then the
// whole-chip ones (60h, C7h). A die erase (C4h) is an addressed command of
// the die's size.
using EraseCommands = std::array<EraseCommand, kMaxEraseCommands>;

// What a chip the table lacks is taken to have: 20h (4 KiB), D8h (64 KiB),
// C7h, with their 4-byte twins.
inline constexpr EraseCommands kCommonErase{
    {{.opcode = 0x20, .size = 4096, .opcode4 = 0x21},
     {.opcode = 0xD8, .size = 65536, .opcode4 = 0xDC},
     {.opcode = 0xC7, .size = 0}}};

// The supply range the datasheet gives.
struct Voltage {
  std::uint16_t minMv = 2700;
  std::uint16_t maxMv = 3600;
};

// A 1.8 V part: a 3.3 V programmer needs an adapter.
constexpr bool isLowVoltage(const Voltage& v) { return v.maxMv < 2700; }

// Facts of a row taken from its family, not from a reference or a
// datasheet of its own (ChipInfo::assumed).
enum Assumed : std::uint8_t {
  kAssumedLayout = 1,
  kAssumedErase = 2,
  kAssumedFourByte = 4,
  kAssumedVoltage = 8,
};

struct ChipInfo {
  const char* maker;
  const char* name;
  std::uint32_t jedecId;       // manufacturer, memory type, capacity
  std::uint64_t size;
  std::uint32_t pageSize;
  std::uint8_t signature;      // the RES (ABh) answer
  bool sfdp;                   // answers 5Ah with a parameter table
  WriteMode write;
  FourByteAddressing fourByte;
  const ProtectionLayout* protection;
  std::uint32_t powerOnStatus; // status registers after power-up
  const ChipTimings* timings;
  EraseFailFlag eraseFail;
  // Other names of parts with these facts, separated by spaces.
  const char* aliases = "";
  // 7Fh bytes the chip sends before its maker code (AMIC: one).
  std::uint8_t idContinuation = 0;
  Voltage voltage{};
  EraseCommands erase = kCommonErase;
  // Sectors of mixed sizes near one end (boot sectors): D8h erases what is
  // at the address; only the uniform commands and the chip erase are listed.
  bool bootSectors = false;
  // Another part behind an id whose usual row comes first: picked by name,
  // never by the id alone.
  bool namedOnly = false;
  std::uint8_t assumed = 0;    // Assumed bits
  // The references that list the part: "flashrom linux imsprog" or a part of it.
  const char* references = "";
};

std::span<const ChipInfo> chipTable();

// The usual row of `jedecId` (the one whose facts hold for every part
// behind the id), or null. Where parts of several sizes share an id, the one
// of the size the id's last byte codes, else the smallest.
const ChipInfo* findChip(std::uint32_t jedecId);
// The usual row of `jedecId` and `size` (the size SFDP tells), or null.
const ChipInfo* findChip(std::uint32_t jedecId, std::uint64_t size);
// Every row of the id, the usual ones first; empty if none.
std::span<const ChipInfo> chipsWithId(std::uint32_t jedecId);
// The row that names `name` (case does not matter), the exact facts of that
// part first: a named-only row before a usual row that lists the name.
const ChipInfo* findChipByName(std::string_view name);
// The usual row for the bytes a chip answers 9Fh with: the first three, or,
// after 7Fh continuation bytes, the three after them.
const ChipInfo* findChipByIdBytes(const std::uint8_t* bytes, std::size_t n);
// Whether the row's name or one of its aliases is `name`, case aside.
bool hasName(const ChipInfo& chip, std::string_view name);

// The Winbond part of `size` (W25X05 .. W25Q01JV), or null.
const ChipInfo* winbondOfSize(std::uint64_t size);

// Size code of the program: 16 + log2(size / 128 KiB), 16 = 128 KiB ..
// 26 = 128 MiB; 0 when the size is not a power of two in that range.
int sizeCode(std::uint64_t size);

// The busy times assumed for a chip the table lacks: the W25Q64JV's.
extern const ChipTimings kDefaultTimings;

// How long an erase of `size` bytes keeps the chip busy (0: the whole
// chip). The table has the times of a 4 KiB sector, a 32 KiB and a 64 KiB
// block and the chip: a larger unit (a 256 KiB sector, a die) takes its
// share of the chip's, at least a 64 KiB block's.
BusyTime eraseTime(const ChipInfo& chip, std::uint64_t size);
// The same from the times alone, for a chip of `chipSize` bytes (0: not
// known, where a unit above 64 KiB takes a 64 KiB block's time).
BusyTime eraseTime(const ChipTimings& times, std::uint64_t chipSize, std::uint64_t size);

}  // namespace brevix::chips
