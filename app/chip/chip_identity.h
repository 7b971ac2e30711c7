// What the identification tells of the chip in the socket, and the texts
// both hosts show of it.
#pragma once

#include <cstdint>
#include <string>

namespace brevix::app {

// From the library's chip identity, where it has that function.
struct ChipIdentity {
  bool described = false;     // the library described the chip at all
  std::uint32_t jedecId = 0;  // 0: an old part that answered only its RES signature
  std::string name;           // "" when the library's chip table lacks it
  std::string maker;
  std::uint64_t size = 0;     // 0 when not known
  std::uint32_t pageSize = 0;
  std::uint32_t flags = 0;    // the library's OSTRAVE_CHIP_* flags
  int statusRegisters = 0;
  // The supply range its datasheet gives, in millivolts; 0 when not known.
  std::uint32_t minMv = 0;
  std::uint32_t maxMv = 0;

  // Named by the user (--chip) rather than identified by its answer.
  bool Forced() const;
  // A 1.8 V part: a programmer that drives 3.3 V needs a 1.8 V adapter.
  bool LowVoltage() const { return maxMv != 0 && maxMv < kLowestThreeVoltMv; }

  static constexpr std::uint32_t kLowestThreeVoltMv = 2700;
};

// "W25Q128JV  EF 40 18", "unknown chip EF 40 18"; "" when the library did
// not describe the chip.
std::string ChipNameText(const ChipIdentity& identity);
// "EF4018"
std::string JedecText(std::uint32_t jedecId);

}  // namespace brevix::app
