// The chip's status registers and what they protect, and clearing that
// protection: what the window's "Chip protection" dialog and
// `qarm_flash protect` show and do. All of it needs the device library's
// optional functions; without them there is nothing to show.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/chip/chip_link.h"

namespace brevix::app {

inline constexpr int kMaxStatusRegisters = 3;

struct ProtectionReport {
  int registers = 0;  // status registers read (1..3)
  std::array<std::uint8_t, kMaxStatusRegisters> values{};
  // names[r][b]: bit b of register r ("BP0", "SRP0"); "" for a bit without one.
  std::array<std::array<std::string, 8>, kMaxStatusRegisters> names;
  std::uint64_t begin = 0;  // protected bytes begin .. end - 1; both 0 when none
  std::uint64_t end = 0;
  std::uint64_t chipSize = 0;

  bool AnyProtected() const { return end > begin; }
};

// Reads the registers, their bit names and the protected range on the open
// connection; nothing when the library cannot say (or the chip did not answer).
std::optional<ProtectionReport> ReadProtection(ChipLink& link);

// True when the library can read and clear the protection at all.
bool ProtectionSupported(const ChipLink& link);

// Clears the block protection on the open connection: ok when nothing is
// protected afterwards, else the library's reason.
DeviceResult ClearChipProtection(ChipLink& link);

// Writes the first `count` status registers back as `report` read them
// (its non-volatile bits): the protection put back after a command.
DeviceResult RestoreChipStatus(ChipLink& link, const ProtectionReport& report);

// Protects [begin, end) by the chip's status bits: ok when exactly that is
// protected afterwards; else the library's reason (Unsupported when its
// bits cannot) and in `nearest` the range they can protect that is nearest.
struct ProtectionRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
DeviceResult SetChipProtection(ChipLink& link, ProtectionRange wanted, ProtectionRange& nearest);
bool ProtectionSettable(const ChipLink& link);

// "SR1 1CH: SRP0=0 SEC=0 TB=0 BP2=1 BP1=1 BP0=1 WEL=0 BUSY=0", bit 7 first;
// bits without a name are left out.
std::string StatusRegisterText(const ProtectionReport& report, int reg);

// What the range protects in plain words: "nothing is protected",
// "protected: the whole chip (000000h-FFFFFFh)", "protected: the upper
// 64 KiB (FF0000h-FFFFFFh)", "protected: the lower 4 MiB (...)", or
// "protected: 1 MiB at 100000h (...)".
std::string ProtectionWords(std::uint64_t begin, std::uint64_t end, std::uint64_t chipSize);

// "64 KiB", "16 MiB", "100 bytes".
std::string ByteCountText(std::uint64_t bytes);

}  // namespace brevix::app
