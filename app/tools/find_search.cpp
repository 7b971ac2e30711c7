#include "app/tools/find_search.h"

#include <string.h>  // memmem

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevix::app {
namespace {

// Verifications allowed per scanned byte before memmem takes over: keeps
// the worst case linear whatever the data.
constexpr std::size_t kCheckBudgetFactor = 4;
constexpr std::size_t kCheckBudgetStart = 4096;

bool OverBudget(std::size_t checkedBytes, std::size_t scanned) {
  return checkedBytes > kCheckBudgetFactor * scanned + kCheckBudgetStart;
}

}  // namespace

ByteFinder::ByteFinder(std::vector<std::uint8_t> pattern) : m_pattern(std::move(pattern)) {
  if (m_pattern.empty()) return;
  m_lastAnchor = m_pattern.size() - 1;
  m_firstAnchor = 0;
  for (std::size_t i = m_lastAnchor; i-- > 0;) {
    if (m_pattern[i] != m_pattern[m_lastAnchor]) {
      m_firstAnchor = i;
      break;
    }
  }
}

bool ByteFinder::Matches(const std::uint8_t* at) const {
  return std::memcmp(at, m_pattern.data(), m_pattern.size()) == 0;
}

const std::uint8_t* ByteFinder::FindByMemmem(const std::uint8_t* begin, const std::uint8_t* end) const {
  return static_cast<const std::uint8_t*>(
      ::memmem(begin, static_cast<std::size_t>(end - begin), m_pattern.data(), m_pattern.size()));
}

const std::uint8_t* ByteFinder::Find(const std::uint8_t* begin, const std::uint8_t* end) const {
  const std::size_t n = m_pattern.size();
  if (n == 0 || end - begin < static_cast<std::ptrdiff_t>(n)) return nullptr;
  if (n == 1) {
    return static_cast<const std::uint8_t*>(std::memchr(begin, m_pattern[0], static_cast<std::size_t>(end - begin)));
  }
  const std::uint8_t* const stop = end - n + 1;  // one past the last start
  const std::uint8_t first = m_pattern[m_firstAnchor];
  const std::uint8_t last = m_pattern[m_lastAnchor];
  std::size_t checked = 0;
  const std::uint8_t* p = begin;
#if defined(__SSE2__)
  const __m128i firstBytes = _mm_set1_epi8(static_cast<char>(first));
  const __m128i lastBytes = _mm_set1_epi8(static_cast<char>(last));
  const auto candidates = [&](const std::uint8_t* at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m_firstAnchor));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m_lastAnchor));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstBytes), _mm_cmpeq_epi8(b, lastBytes))));
  };
  // 32 starts a step: two groups of 16, one test for both.
  for (; stop - p >= 32; p += 32) {
    std::uint32_t mask = candidates(p) | candidates(p + 16) << 16;
    if (mask == 0) continue;
    do {
      const std::uint8_t* at = p + __builtin_ctz(mask);
      if (Matches(at)) return at;
      checked += n;
      mask &= mask - 1;
    } while (mask != 0);
    if (OverBudget(checked, static_cast<std::size_t>(p - begin))) return FindByMemmem(p, end);
  }
#endif
  for (; p < stop; ++p) {
    if (p[m_firstAnchor] != first || p[m_lastAnchor] != last) continue;
    if (Matches(p)) return p;
    checked += n;
    if (OverBudget(checked, static_cast<std::size_t>(p - begin))) return FindByMemmem(p, end);
  }
  return nullptr;
}

ImageSearch::ImageSearch(Reader reader, std::uint64_t imageLength, std::vector<std::uint8_t> pattern,
                         std::size_t bufferBytes)
    : m_reader(std::move(reader)),
      m_length(imageLength),
      m_finder(std::move(pattern)),
      m_capacity(std::max(bufferBytes, m_finder.Size() + 1)),
      m_buffer(new (std::nothrow) std::uint8_t[m_capacity]) {}

// A window takes starts [k s, (k + 1) s) with s = window - n + 1; after a
// hit the search goes on behind it, or at the next window, whichever comes first.
std::uint64_t ImageSearch::AfterHit(std::uint64_t hit) const {
  const std::uint64_t span = kFindWindowBytes - m_finder.Size() + 1;
  return std::min(hit + m_finder.Size(), (hit / span + 1) * span);
}

// The block from `start` on, keeping what the previous block already holds
// of it (the last pattern length - 1 bytes at most).
bool ImageSearch::Refill(std::uint64_t start) {
  const std::uint64_t blockEnd = m_blockStart + m_blockLength;
  std::size_t kept = 0;
  if (start >= m_blockStart && start < blockEnd) {
    kept = static_cast<std::size_t>(blockEnd - start);
    std::memmove(m_buffer.get(), m_buffer.get() + (start - m_blockStart), kept);
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_capacity, m_length - start));
  const std::size_t got = want > kept ? m_reader(start + kept, m_buffer.get() + kept, want - kept) : 0;
  m_blockStart = start;
  m_blockLength = kept + std::min(got, want - kept);
  // A read that fails part-way ends the image there.
  if (m_blockLength < want) m_length = start + m_blockLength;
  return m_blockLength >= m_finder.Size();
}

std::optional<std::uint64_t> ImageSearch::Next(const std::function<bool()>& stop) {
  const std::size_t n = m_finder.Size();
  if (!m_buffer || n == 0 || n > kFindWindowBytes) return std::nullopt;
  while (m_length >= n && m_from <= m_length - n) {
    const std::uint64_t blockEnd = m_blockStart + m_blockLength;
    if (m_from >= m_blockStart && m_from + n <= blockEnd) {
      const std::uint8_t* base = m_buffer.get();
      const std::uint8_t* hit = m_finder.Find(base + (m_from - m_blockStart), base + m_blockLength);
      if (hit != nullptr) {
        const std::uint64_t at = m_blockStart + static_cast<std::uint64_t>(hit - base);
        m_from = AfterHit(at);
        return at;
      }
      m_from = blockEnd - n + 1;
      continue;
    }
    if (stop && stop()) {
      m_stopped = true;
      return std::nullopt;
    }
    if (!Refill(m_from)) break;
  }
  return std::nullopt;
}

}  // namespace brevix::app
