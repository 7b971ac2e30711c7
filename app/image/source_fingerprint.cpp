#include "app/image/source_fingerprint.h"

#include <algorithm>
#include <cstring>

namespace brevix::app {
namespace {

constexpr std::uint64_t kSeed1 = 0xA0761D6478BD642Full;
constexpr std::uint64_t kSeed2 = 0xE7037ED1A0B428DBull;
constexpr std::uint64_t kStep = 0x8EBC6AF09C88C6E3ull;
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

std::uint64_t Word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The full 128-bit product, folded: one multiplication mixes 16 bytes.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

// Each 16 bytes are folded with a key of their own position and summed
// into one of two lanes, so nothing waits on the previous product: about
// three times the speed of a chained hash, which the open pays on every
// byte of the image.
std::uint64_t HashBytes(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t lane0 = 0;
  std::uint64_t lane1 = 0;
  std::uint64_t key = kSeed1;
  std::size_t at = 0;
  for (; at + 32 <= length; at += 32) {
    lane0 += Fold(Word(bytes + at) ^ key, Word(bytes + at + 8) ^ kSeed2);
    lane1 += Fold(Word(bytes + at + 16) ^ (key + kStep), Word(bytes + at + 24) ^ kSeed2);
    key += 2 * kStep;
  }
  std::uint64_t hash = lane0 ^ (lane1 * kGolden) ^ length;
  for (; at + 8 <= length; at += 8, key += kStep) hash = Fold(hash ^ Word(bytes + at), key);
  for (; at < length; ++at, key += kStep) hash = Fold(hash ^ bytes[at], key);
  return Fold(hash ^ kSeed1, hash ^ kSeed2);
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
