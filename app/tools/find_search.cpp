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

ByteFinder::ByteFinder(std::vector<std::uint8_t> pattern) : pattern_(std::move(pattern)) {
  if (pattern_.empty()) return;
  lastAnchor_ = pattern_.size() - 1;
  firstAnchor_ = 0;
  for (std::size_t i = lastAnchor_; i-- > 0;) {
    if (pattern_[i] != pattern_[lastAnchor_]) {
      firstAnchor_ = i;
      break;
    }
  }
}

bool ByteFinder::Matches(const std::uint8_t* at) const {
  return std::memcmp(at, pattern_.data(), pattern_.size()) == 0;
}

const std::uint8_t* ByteFinder::FindByMemmem(const std::uint8_t* begin, const std::uint8_t* end) const {
  return static_cast<const std::uint8_t*>(
      ::memmem(begin, static_cast<std::size_t>(end - begin), pattern_.data(), pattern_.size()));
}

const std::uint8_t* ByteFinder::Find(const std::uint8_t* begin, const std::uint8_t* end) const {
  const std::size_t n = pattern_.size();
  if (n == 0 || end - begin < static_cast<std::ptrdiff_t>(n)) return nullptr;
  if (n == 1) {
    return static_cast<const std::uint8_t*>(std::memchr(begin, pattern_[0], static_cast<std::size_t>(end - begin)));
  }
  const std::uint8_t* const stop = end - n + 1;  // one past the last start
  const std::uint8_t first = pattern_[firstAnchor_];
  const std::uint8_t last = pattern_[lastAnchor_];
  std::size_t checked = 0;
  const std::uint8_t* p = begin;
#if defined(__SSE2__)
  const __m128i firstBytes = _mm_set1_epi8(static_cast<char>(first));
  const __m128i lastBytes = _mm_set1_epi8(static_cast<char>(last));
  const auto candidates = [&](const std::uint8_t* at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + firstAnchor_));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + lastAnchor_));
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
    if (p[firstAnchor_] != first || p[lastAnchor_] != last) continue;
    if (Matches(p)) return p;
    checked += n;
    if (OverBudget(checked, static_cast<std::size_t>(p - begin))) return FindByMemmem(p, end);
  }
  return nullptr;
}

ImageSearch::ImageSearch(Reader reader, std::uint64_t imageLength, std::vector<std::uint8_t> pattern,
                         std::size_t bufferBytes)
    : reader_(std::move(reader)),
      length_(imageLength),
      finder_(std::move(pattern)),
      capacity_(std::max(bufferBytes, finder_.Size() + 1)),
      buffer_(new (std::nothrow) std::uint8_t[capacity_]) {}

// A window takes starts [k s, (k + 1) s) with s = window - n + 1; after a
// hit the search goes on behind it, or at the next window, whichever comes first.
std::uint64_t ImageSearch::AfterHit(std::uint64_t hit) const {
  const std::uint64_t span = kFindWindowBytes - finder_.Size() + 1;
  return std::min(hit + finder_.Size(), (hit / span + 1) * span);
}

// The block from `start` on, keeping what the previous block already holds
// of it (the last pattern length - 1 bytes at most).
bool ImageSearch::Refill(std::uint64_t start) {
  const std::uint64_t blockEnd = blockStart_ + blockLength_;
  std::size_t kept = 0;
  if (start >= blockStart_ && start < blockEnd) {
    kept = static_cast<std::size_t>(blockEnd - start);
    std::memmove(buffer_.get(), buffer_.get() + (start - blockStart_), kept);
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, length_ - start));
  const std::size_t got = want > kept ? reader_(start + kept, buffer_.get() + kept, want - kept) : 0;
  blockStart_ = start;
  blockLength_ = kept + std::min(got, want - kept);
  // A read that fails part-way ends the image there.
  if (blockLength_ < want) length_ = start + blockLength_;
  return blockLength_ >= finder_.Size();
}

std::optional<std::uint64_t> ImageSearch::Next(const std::function<bool()>& stop) {
  const std::size_t n = finder_.Size();
  if (!buffer_ || n == 0 || n > kFindWindowBytes) return std::nullopt;
  while (length_ >= n && from_ <= length_ - n) {
    const std::uint64_t blockEnd = blockStart_ + blockLength_;
    if (from_ >= blockStart_ && from_ + n <= blockEnd) {
      const std::uint8_t* base = buffer_.get();
      const std::uint8_t* hit = finder_.Find(base + (from_ - blockStart_), base + blockLength_);
      if (hit != nullptr) {
        const std::uint64_t at = blockStart_ + static_cast<std::uint64_t>(hit - base);
        from_ = AfterHit(at);
        return at;
      }
      from_ = blockEnd - n + 1;
      continue;
    }
    if (stop && stop()) {
      stopped_ = true;
      return std::nullopt;
    }
    if (!Refill(from_)) break;
  }
  return std::nullopt;
}

}  // namespace brevix::app
