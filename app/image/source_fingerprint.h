// What the source file held when it was opened, or when our last save left
// it: a 64-bit hash of every 16 KiB of it. A save checks each part it is
// about to write into against it first, so that bytes another program
// wrote in place are never overwritten, even when that program set the
// file's date back and the file's identity cannot tell (dd conv=notrunc,
// then touch -r). The hashes are taken from the bytes the open copies and
// the save compares anyway, and take 8 bytes a part: 2 MiB for the largest
// image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevix::app {

class SourceFingerprint {
 public:
  static constexpr std::size_t kPart = std::size_t{16} << 10;

  void Clear() { m_parts.clear(); }
  // Takes the hashes of `length` bytes of the file at `offset`, a multiple
  // of kPart; a length that is no multiple ends at the file's end.
  void Take(std::uint64_t offset, const std::uint8_t* bytes, std::size_t length);
  // Forgets the parts from `length` on, for a file that is now that long.
  void Truncate(std::uint64_t length);
  // True when the part at `offset` (a multiple of kPart) holds `bytes`, the
  // whole part or the short last one, as when it was taken.
  bool Matches(std::uint64_t offset, const std::uint8_t* bytes, std::size_t length) const;

 private:
  std::vector<std::uint64_t> m_parts;
};

// A fast 64-bit hash of a block of bytes, for telling another program's
// changes from none; not for anything an attacker chooses.
std::uint64_t HashBytes(const std::uint8_t* bytes, std::size_t length);

}  // namespace brevix::app
