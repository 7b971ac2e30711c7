// The data search's engine: the hits it reports, in order, against a plain
// transcription of the window scan (windows of 20 x 51200 bytes overlapping
// by pattern length - 1, the next hit looked for behind the last one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "app/tools/find_search.h"

namespace brevix::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The scan as the window rule states it, comparing byte by byte.
std::vector<std::uint64_t> WindowScanHits(const Bytes& image, const Bytes& pattern) {
  const std::size_t n = pattern.size();
  std::vector<std::uint64_t> hits;
  std::uint64_t base = 0;
  while (base < image.size()) {
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(kFindWindowBytes, image.size() - base));
    if (got < n) break;
    const auto at = [&](std::size_t i) { return image.begin() + static_cast<std::ptrdiff_t>(base + i); };
    std::size_t i = 0;
    while (i + n <= got) {
      if (std::equal(pattern.begin(), pattern.end(), at(i))) {
        hits.push_back(base + i);
        i += n;
        continue;
      }
      std::size_t j = 1;
      while (j < n && !std::equal(at(i + j), at(i + n), pattern.begin())) ++j;
      i += j;
    }
    base += got - n + 1;
  }
  return hits;
}

ImageSearch::Reader ReaderOf(const Bytes& image) {
  return [&image](std::uint64_t offset, void* buffer, std::size_t length) -> std::size_t {
    if (offset >= image.size()) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, image.size() - offset));
    std::memcpy(buffer, image.data() + offset, n);
    return n;
  };
}

std::vector<std::uint64_t> AllHits(const Bytes& image, const Bytes& pattern,
                                   std::size_t bufferBytes = kFindBufferBytes) {
  ImageSearch search(ReaderOf(image), image.size(), pattern, bufferBytes);
  EXPECT_TRUE(search.HasBuffer());
  std::vector<std::uint64_t> hits;
  while (const auto hit = search.Next({})) hits.push_back(*hit);
  return hits;
}

Bytes Placed(std::size_t size, std::uint8_t fill, std::uint64_t at, const Bytes& bytes) {
  Bytes image(size, fill);
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  return image;
}

TEST(ImageSearchTest, AHitRightAfterAFalseStartIsFound) {
  EXPECT_EQ(AllHits({0xAA, 0xAA, 0xAB}, {0xAA, 0xAB}), (std::vector<std::uint64_t>{1}));
}

TEST(ImageSearchTest, TheNextHitIsLookedForBehindTheLastOneInsideAWindow) {
  // AA AA AA AA AA: hits at 0 and 2; 1 and 3 overlap a hit already shown.
  EXPECT_EQ(AllHits(Bytes(5, 0xAA), {0xAA, 0xAA}), (std::vector<std::uint64_t>{0, 2}));
}

// A hit that spans the border of two windows, or of two read blocks, or
// that ends on the image's last byte.
TEST(ImageSearchTest, HitsAcrossWindowAndBlockBordersAreFound) {
  const Bytes pattern = {0x12, 0x34, 0x56, 0x78};
  for (const std::uint64_t at : {std::uint64_t{kFindWindowBytes - 2}, std::uint64_t{kFindWindowBytes - 3},
                                 std::uint64_t{kFindBufferBytes - 1}, std::uint64_t{2 * kFindWindowBytes - 3},
                                 std::uint64_t{2 * kFindBufferBytes + 5 - 4}}) {
    const Bytes image = Placed(2 * kFindBufferBytes + 5, 0x00, at, pattern);
    EXPECT_EQ(AllHits(image, pattern), (std::vector<std::uint64_t>{at})) << "at " << at;
  }
}

// The next window starts pattern length - 1 bytes before the last one
// ended, even inside the hit just shown: the hit at W - 2 is followed by
// one at W - 1, which the first window alone would have skipped.
TEST(ImageSearchTest, TheNextWindowMayOverlapTheLastHit) {
  const Bytes image(kFindWindowBytes + 8, 0xAA);
  const std::vector<std::uint64_t> hits = AllHits(image, {0xAA, 0xAA});
  const std::vector<std::uint64_t> reference = WindowScanHits(image, {0xAA, 0xAA});
  EXPECT_EQ(hits, reference);
  ASSERT_GE(hits.size(), 3u);
  EXPECT_NE(std::find(hits.begin(), hits.end(), kFindWindowBytes - 2), hits.end());
  EXPECT_NE(std::find(hits.begin(), hits.end(), kFindWindowBytes - 1), hits.end());
}

// Dense hits of short patterns over a two-letter image, read in blocks of
// several sizes: the same hits in the same order as the window scan.
TEST(ImageSearchTest, HitsMatchTheWindowScanWhateverTheBlockSize) {
  std::mt19937 random(7);
  Bytes image(2 * kFindWindowBytes + 4099);
  for (auto& byte : image) byte = (random() & 3) == 0 ? 0xAB : 0xAA;
  struct Case {
    Bytes pattern;
    std::size_t bufferBytes;
  };
  const Case cases[] = {
      {{0xAA, 0xAB}, kFindBufferBytes},
      {{0xAA, 0xAA, 0xAA}, 4099},
      {{0xAB, 0xAA, 0xAB, 0xAA, 0xAA}, 65536},
      {{0xAA}, 1000},
      {{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllHits(image, c.pattern, c.bufferBytes), WindowScanHits(image, c.pattern))
        << "pattern of " << c.pattern.size() << " bytes, blocks of " << c.bufferBytes;
  }
}

TEST(ImageSearchTest, NothingIsFoundWhereThePatternCannotFit) {
  EXPECT_TRUE(AllHits({0xAA}, {0xAA, 0xAA}).empty());
  EXPECT_TRUE(AllHits({}, {0xAA}).empty());
  // A pattern longer than a window never fits into one.
  const Bytes longPattern(kFindWindowBytes + 1, 0x00);
  EXPECT_TRUE(AllHits(Bytes(kFindWindowBytes + 10, 0x00), longPattern).empty());
}

TEST(ImageSearchTest, StopEndsTheSearchBeforeTheNextBlock) {
  const Bytes image = Placed(3 * kFindBufferBytes, 0x00, 2 * kFindBufferBytes, {0x5A, 0xA5});
  ImageSearch search(ReaderOf(image), image.size(), {0x5A, 0xA5});
  int blocks = 0;
  EXPECT_FALSE(search.Next([&] { return ++blocks > 1; }));
  EXPECT_TRUE(search.Stopped());
}

TEST(ImageSearchTest, AReadThatFailsPartWayEndsTheImageThere) {
  const Bytes image = Placed(3 * kFindBufferBytes, 0x00, 2 * kFindBufferBytes, {0x5A, 0xA5});
  const auto failing = [&image](std::uint64_t offset, void* buffer, std::size_t length) -> std::size_t {
    if (offset >= kFindBufferBytes) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, kFindBufferBytes - offset));
    std::memcpy(buffer, image.data() + offset, n);
    return n;
  };
  ImageSearch search(failing, image.size(), {0x5A, 0xA5});
  EXPECT_FALSE(search.Next({}));
  EXPECT_FALSE(search.Stopped());
}

// ByteFinder against std::search: runs of one value, patterns made of one
// value, and data that passes the anchor filter at every other byte, which
// hands the search over to memmem.
TEST(ByteFinderTest, FindsTheFirstOccurrenceLikeAPlainSearch) {
  struct Case {
    const char* what;
    Bytes data;
    Bytes pattern;
  };
  Bytes alternating(20000);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = (i & 1) != 0 ? 0x00 : 0x01;
  Bytes almost(15, 0x00);
  almost.insert(almost.begin() + 14, 0x01);  // 00 x 14, 01, 00
  Bytes alternatingWithHit = alternating;
  std::copy(almost.begin(), almost.end(), alternatingWithHit.begin() + 15001);
  const Case cases[] = {
      {"erased flash, pattern ends in another byte", Bytes(5000, 0xFF), {0xFF, 0xFF, 0xFF, 0x12}},
      {"erased flash with the pattern at the end", Placed(5000, 0xFF, 4996, {0xFF, 0xFF, 0xFF, 0x12}),
       {0xFF, 0xFF, 0xFF, 0x12}},
      {"a pattern of one value", Placed(300, 0x00, 200, Bytes(20, 0xEE)), Bytes(20, 0xEE)},
      {"anchors agree at every other byte", alternating, almost},
      {"anchors agree often, the hit comes late", alternatingWithHit, almost},
      {"too short", {0x01, 0x02}, {0x01, 0x02, 0x03}},
      {"one byte", {0x05, 0x06, 0x07}, {0x07}},
  };
  for (const Case& c : cases) {
    const ByteFinder finder(c.pattern);
    const std::uint8_t* begin = c.data.data();
    const std::uint8_t* end = begin + c.data.size();
    const std::uint8_t* expected = std::search(begin, end, c.pattern.begin(), c.pattern.end());
    const std::uint8_t* found = finder.Find(begin, end);
    EXPECT_EQ(found == nullptr ? end : found, expected) << c.what;
  }
}

TEST(ByteFinderTest, AgreesWithAPlainSearchOnRandomData) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    Bytes data(1 + random() % 600);
    const unsigned alphabet = 1 + random() % 4;
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random() % alphabet);
    Bytes pattern(1 + random() % 24);
    for (auto& byte : pattern) byte = static_cast<std::uint8_t>(random() % alphabet);
    const ByteFinder finder(pattern);
    for (std::size_t from = 0; from < data.size(); from += 1 + random() % 40) {
      const std::uint8_t* begin = data.data() + from;
      const std::uint8_t* end = data.data() + data.size();
      const std::uint8_t* expected = std::search(begin, end, pattern.begin(), pattern.end());
      const std::uint8_t* found = finder.Find(begin, end);
      ASSERT_EQ(found == nullptr ? end : found, expected) << "round " << round << " from " << from;
    }
  }
}

}  // namespace
}  // namespace brevix::app
