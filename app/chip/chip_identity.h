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
};

// "W25Q128JV  EF 40 18", "unknown chip EF 40 18"; "" when the library did
// not describe the chip.
std::string ChipNameText(const ChipIdentity& identity);
// "EF4018"
std::string JedecText(std::uint32_t jedecId);

}  // namespace brevix::app
