// The image as the hex view sees it: the working copy it shows and edits,
// and the source file it compares against. Offsets and lengths are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix::app {

class HexImage {
 public:
  virtual ~HexImage() = default;

  virtual bool IsOpen() const = 0;
  virtual std::uint64_t WorkingLength() const = 0;
  virtual std::uint64_t SourceLength() = 0;
  // Up to `length` bytes at `offset`: the count read, short at the end.
  virtual std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) = 0;
  virtual std::size_t ReadSource(std::uint64_t offset, void* buffer, std::size_t length) = 0;
  // Writes into the working copy at an offset no further than its end, so
  // it may grow; the working length and the sum code follow the write.
  virtual bool WriteWorking(std::uint64_t offset, const void* data, std::size_t length) = 0;
};

}  // namespace brevix::app
