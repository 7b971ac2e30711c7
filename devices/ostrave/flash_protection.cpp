// Setting the protected range: every setting of the block-protect bits that
// a status write may change, the one that protects exactly the range asked
// for, or the nearest the chip can protect.
#include <bit>
#include <cstdint>
#include <optional>

#include "devices/ostrave/flash_session.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::ostrave {
namespace {

constexpr std::uint32_t bitOf(std::uint8_t n) { return n == chips::kNoBit ? 0 : std::uint32_t{1} << n; }

// The BP, TB, SEC and CMP bits a status write may change: a one-time bit
// (Macronix's TB) is never among them.
std::uint32_t settableBits(const chips::ProtectionLayout& layout) {
  std::uint32_t mask = bitOf(layout.tb) | bitOf(layout.sec) | chips::protectionBits(layout);
  return mask & layout.writable;
}

// The bytes two ranges do not share.
std::uint64_t difference(const chips::ByteRange& a, const chips::ByteRange& b) {
  auto size = [](const chips::ByteRange& r) { return r.empty() ? 0 : r.end - r.begin; };
  if (a.empty() || b.empty()) return size(a) + size(b);
  std::uint64_t begin = std::max(a.begin, b.begin);
  std::uint64_t end = std::min(a.end, b.end);
  std::uint64_t shared = end > begin ? end - begin : 0;
  return size(a) + size(b) - 2 * shared;
}

struct Setting {
  std::uint32_t status = 0;
  chips::ByteRange range;
};

// Every subset of the settable bits over `now`: the exact one, else the one
// nearest (the fewest bytes protected or left open that should not be);
// among equals one that protects all that was asked for, then the one that
// changes the fewest bits of `now`.
Setting nearestSetting(const chips::ProtectionLayout& layout, std::uint32_t now,
                       std::uint64_t size, const chips::ByteRange& wanted) {
  const std::uint32_t mask = settableBits(layout);
  std::optional<Setting> best;
  std::uint64_t bestDifference = 0;
  int bestChanges = 0;
  bool bestCovers = false;
  // Walks the subsets of `mask`, the empty one last.
  for (std::uint32_t subset = mask;; subset = (subset - 1) & mask) {
    const std::uint32_t status = (now & ~mask) | subset;
    const chips::ByteRange range = chips::protectedRange(layout, status, size);
    const std::uint64_t d = difference(range, wanted);
    const int changes = std::popcount(status ^ now);
    const bool covers = wanted.empty() || (range.begin <= wanted.begin && range.end >= wanted.end);
    const bool better = !best || d < bestDifference ||
                        (d == bestDifference && (covers != bestCovers ? covers : changes < bestChanges));
    if (better) {
      best = Setting{status, range};
      bestDifference = d;
      bestChanges = changes;
      bestCovers = covers;
    }
    if (subset == 0) break;
  }
  return *best;
}

}  // namespace

bool FlashSession::setProtection(std::uint64_t begin, std::uint64_t end, std::uint64_t& nearBegin,
                                 std::uint64_t& nearEnd) {
  if (!start(Call::Other).proceed) return false;
  const FlashChip* chip = identify();
  if (chip == nullptr) return finish(false);
  const chips::ChipInfo info = chip->info;
  const std::uint64_t size = reachableSize();
  if (begin > end || end > size) {
    return fail(OSTRAVE_ERROR_RANGE, "the range to protect lies past the chip end");
  }
  auto now = status(info);
  if (!now) return finish(false);
  const chips::ByteRange wanted{begin, end};
  const Setting setting = nearestSetting(*info.protection, *now, size, wanted);
  const bool exact = difference(setting.range, wanted) == 0;
  nearBegin = setting.range.empty() ? 0 : setting.range.begin;
  nearEnd = setting.range.empty() ? 0 : setting.range.end;
  if (!exact) {
    return fail(OSTRAVE_ERROR_UNSUPPORTED,
                "the chip's status bits cannot protect exactly that range");
  }
  if (setting.status == *now) return finish(true);
  wroteStatus();
  return finish(failFlash(flash_.writeStatus(info, setting.status, false), "set protection"));
}

}  // namespace brevix::ostrave
