// The data search over the working copy: hit after hit of a byte string,
// read in large blocks. Hits are the ones of a scan in windows of
// 20 x 51200 bytes that overlap by the pattern length - 1: inside a window
// the next hit is looked for after the previous one; the next window starts
// where its overlap says, even inside the last hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace brevix::app {

inline constexpr std::size_t kFindWindowBytes = 20 * 51200;
inline constexpr std::size_t kFindBufferBytes = 1048576;

// Finds a byte string in memory. Two bytes of the pattern, at places that
// hold different values where the pattern allows it, filter 32 start
// positions at a time (SSE2), so runs of one value (erased flash) pass at
// full speed; only where both agree is the whole pattern compared. When
// candidates come too often, the linear-time memmem takes over.
class ByteFinder {
 public:
  explicit ByteFinder(std::vector<std::uint8_t> pattern);
  // The first start in [begin, end - pattern size] where the pattern lies, or null.
  const std::uint8_t* Find(const std::uint8_t* begin, const std::uint8_t* end) const;
  std::size_t Size() const { return m_pattern.size(); }

 private:
  const std::uint8_t* FindByMemmem(const std::uint8_t* begin, const std::uint8_t* end) const;
  bool Matches(const std::uint8_t* at) const;

  std::vector<std::uint8_t> m_pattern;
  std::size_t m_firstAnchor = 0;
  std::size_t m_lastAnchor = 0;
};

class ImageSearch {
 public:
  // Up to `length` bytes at `offset`; fewer only at the end or on a failure.
  using Reader = std::function<std::size_t(std::uint64_t offset, void* buffer, std::size_t length)>;

  ImageSearch(Reader reader, std::uint64_t imageLength, std::vector<std::uint8_t> pattern,
              std::size_t bufferBytes = kFindBufferBytes);
  // False when the read buffer could not be had.
  bool HasBuffer() const { return m_buffer != nullptr; }
  // The next hit, or nothing at the end; `stop`, asked before each block
  // is read, ends the search early.
  std::optional<std::uint64_t> Next(const std::function<bool()>& stop);
  bool Stopped() const { return m_stopped; }

 private:
  std::uint64_t AfterHit(std::uint64_t hit) const;
  bool Refill(std::uint64_t start);

  Reader m_reader;
  std::uint64_t m_length;
  ByteFinder m_finder;
  std::size_t m_capacity;
  std::unique_ptr<std::uint8_t[]> m_buffer;
  std::uint64_t m_blockStart = 0;
  std::size_t m_blockLength = 0;
  std::uint64_t m_from = 0;  // the first start not yet looked at
  bool m_stopped = false;
};

}  // namespace brevix::app
