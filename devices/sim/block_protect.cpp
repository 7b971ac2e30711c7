#include "devices/sim/block_protect.h"

#include <algorithm>

#include "devices/sim/spi25_commands.h"

namespace brevix::sim {

ByteRange protectedRange(std::uint8_t status, std::uint64_t chipSize) {
  unsigned field = (status & spi25::kStatusProtectBits) >> 2;
  if (field == 0) return {};
  std::uint64_t span = chipSize;
  if (field < 7) span = std::min<std::uint64_t>(chipSize, std::uint64_t{spi25::kBlock64Size} << (field - 1));
  if (status & spi25::kStatusBottom) return {0, span};
  return {chipSize - span, chipSize};
}

}  // namespace brevix::sim
