// Which part of a chip its status register write-protects.
//
// The block-protect field BP2..BP0 names a portion that doubles with each
// step, from one 64 KiB block at 1; 7 protects the whole chip. The portion
// sits at the top of the chip, or at the bottom when TB is set. Real parts
// differ in detail; this generic table is what the model and the tests
// agree on.
#pragma once

#include <cstdint>

namespace brevix::sim {

struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // one past the last byte
  bool empty() const { return begin >= end; }
  bool overlaps(std::uint64_t offset, std::uint64_t n) const {
    return !empty() && n > 0 && offset < end && begin < offset + n;
  }
};

ByteRange protectedRange(std::uint8_t status, std::uint64_t chipSize);

}  // namespace brevix::sim
