// The parts of the chip a command may be given to work on instead of the
// whole chip: where each lies on the chip, and where the image holds its
// bytes.
#pragma once

#include <cstdint>
#include <limits>

namespace brevix::app {

// A length that reaches to the chip's end, whatever its size turns out to be.
inline constexpr std::uint64_t kToChipEnd = std::numeric_limits<std::uint64_t>::max();

struct ChipRegion {
  std::uint64_t address = 0;
  std::uint64_t length = kToChipEnd;
  std::uint64_t imageOffset = 0;  // RegionImage::RegionBytes: where the image holds the region's first byte
};

// How the image of a command on regions is laid out, and the file a read of
// them makes.
enum class RegionImage {
  RegionBytes,  // the regions' bytes, each at its imageOffset; a read's file ends with the last
  WholeChip,    // the whole chip's image, each region at its own address; a read's file is the chip's size
};

// A stretch of the chip.
struct ChipSpan {
  std::uint64_t address = 0;
  std::uint64_t length = 0;
  std::uint64_t End() const { return address + length; }
  friend bool operator==(const ChipSpan&, const ChipSpan&) = default;
};

}  // namespace brevix::app
