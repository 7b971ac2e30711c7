// What the programmer knows of each 25-series chip: one row a chip, facts
// from its datasheet (ids, sizes, page sizes, how it is addressed above
// 16 MiB, its status-register layout, how it is written, its busy times).
#pragma once

#include <cstdint>
#include <span>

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
  BusyTime sectorErase;  // 4 KiB
  BusyTime blockErase;   // 64 KiB
  BusyTime chipErase;
  BusyTime statusWrite;
  const char* source;
};

enum class WriteMode : std::uint8_t {
  Page,        // 02h, up to a page at a time
  SstAaiWord,  // ADh auto address increment, two bytes a command; 02h one byte
};

// How addresses above 16 MiB are reached. A chip may offer several; the
// flash layer picks the first of: native, mode, bank register.
struct FourByteAddressing {
  bool native = false;         // 13h/0Ch read, 12h program, 21h/DCh erase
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
};

std::span<const ChipInfo> chipTable();
// The row of `jedecId`, or null. Ids that two parts share have one row
// whose facts hold for both.
const ChipInfo* findChip(std::uint32_t jedecId);
// The Winbond part of `size` (W25X05 .. W25Q01JV), or null.
const ChipInfo* winbondOfSize(std::uint64_t size);

// Size code of the program: 16 + log2(size / 128 KiB), 16 = 128 KiB ..
// 26 = 128 MiB; 0 when the size is not a power of two in that range.
int sizeCode(std::uint64_t size);

// The busy times assumed for a chip the table lacks: the W25Q64JV's.
extern const ChipTimings kDefaultTimings;

}  // namespace brevix::chips
