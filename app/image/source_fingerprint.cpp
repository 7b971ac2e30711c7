#include "app/image/source_fingerprint.h"

#include <algorithm>
#include <cstring>

namespace brevix::app {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

constexpr std::uint64_t RotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

std::uint64_t Word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint64_t Mix(std::uint64_t lane, std::uint64_t word) { return RotateLeft(lane + word * kPrime2, 31) * kPrime1; }

}  // namespace

std::uint64_t HashBytes(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  std::size_t at = 0;
  for (; at + 32 <= length; at += 32) {
    for (int lane = 0; lane < 4; ++lane) lanes[lane] = Mix(lanes[lane], Word(bytes + at + 8 * lane));
  }
  std::uint64_t hash = RotateLeft(lanes[0], 1) + RotateLeft(lanes[1], 7) + RotateLeft(lanes[2], 12) +
                       RotateLeft(lanes[3], 18) + length;
  for (; at + 8 <= length; at += 8) hash = RotateLeft(hash ^ Mix(0, Word(bytes + at)), 27) * kPrime1 + kPrime4;
  for (; at < length; ++at) hash = RotateLeft(hash ^ (bytes[at] * kPrime5), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  return hash ^ (hash >> 32);
}

void SourceFingerprint::Take(std::uint64_t offset, const std::uint8_t* bytes, std::size_t length) {
  const auto first = static_cast<std::size_t>(offset / kPart);
  const std::size_t count = (length + kPart - 1) / kPart;
  if (m_parts.size() < first + count) m_parts.resize(first + count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t start = i * kPart;
    m_parts[first + i] = HashBytes(bytes + start, std::min(kPart, length - start));
  }
}

void SourceFingerprint::Truncate(std::uint64_t length) {
  const auto count = static_cast<std::size_t>((length + kPart - 1) / kPart);
  if (m_parts.size() > count) m_parts.resize(count);
}

bool SourceFingerprint::Matches(std::uint64_t offset, const std::uint8_t* bytes, std::size_t length) const {
  const auto part = static_cast<std::size_t>(offset / kPart);
  return part < m_parts.size() && m_parts[part] == HashBytes(bytes, length);
}

}  // namespace brevix::app
