// What erasing and programming take on the chip in the socket, for the
// choice of erase sizes of a write that touches only what changed: the
// chip's typical busy times from the chip table (the W25Q64JV's for a chip
// the table lacks), what each waited-on command costs the programmer, and
// each page's transfer at the SPI clock.
#pragma once

#include <cstdint>
#include <vector>

#include "app/chip/write_plan.h"

namespace brevix::app {

struct ChipWriteFacts {
  std::uint32_t jedecId = 0;  // 0: not known
  std::uint64_t chipSize = 0;
  std::vector<std::uint32_t> eraseSizes;  // the library's, smallest first
  bool chipErase = true;                  // the whole chip in one call (XB90T4InitFlash)
  std::uint32_t pageSize = 256;
  std::uint32_t clockKhz = 0;  // 0: the programmer does not say
};

WriteCosts EstimateWriteCosts(const ChipWriteFacts& facts);

}  // namespace brevix::app
