// The PDIUSBD12 block loops, driven by a block function that answers from
// a script and records each call.
#include <gmock/gmock.h>

#include <deque>
#include <ostream>
#include <vector>

#include "comm/usb/usb_pdiusbd12_blocks.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAreArray;

// Runs ReadInBlocks and WriteInBlocks on fake block functions and checks both the total they
// return and the exact calls they make. SetUp loads a case's answers into script and empties
// calls, which is needed because both are globals that outlive a test. FakeRead and FakeWrite hand
// each call to Answer, which records it and takes the next scripted answer. The two loops treat a
// short block differently: a read asks again for what is missing, while a write goes on to the
// next block.
struct BlockCall {
  std::uint32_t endpoint;
  std::uint32_t count;
  std::uint32_t timeoutMs;
  friend bool operator==(const BlockCall&, const BlockCall&) = default;
};

void PrintTo(const BlockCall& call, std::ostream* out) {
  *out << "{" << call.endpoint << ", " << call.count << ", " << call.timeoutMs << "}";
}

// Block functions take no context: the script lives here. Each answer is
// what the call returns; past the script a call moves its whole block.
std::deque<std::int32_t> script;
std::vector<BlockCall> calls;

// A scripted answer is returned as it stands, so it may be negative, zero or larger than count.
// This lets a case model a failing or misbehaving block function.
std::int32_t Answer(std::uint32_t endpoint, std::uint32_t count, std::uint32_t timeoutMs) {
  calls.push_back({endpoint, count, timeoutMs});
  if (script.empty()) return static_cast<std::int32_t>(count);
  const std::int32_t answer = script.front();
  script.pop_front();
  return answer;
}

std::int32_t FakeRead(std::uint32_t endpoint, void* buffer, std::uint32_t count,
                      std::uint32_t timeoutMs) {
  const std::int32_t answer = Answer(endpoint, count, timeoutMs);
  // Only the bytes it reports may be written, and never past the block.
  if (answer > 0) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The clamp matters for BlockLongerThanAsked: an answer of 21 to a request for 20 fills only
    // 20 bytes, so the fake itself never touches the guard byte after the request.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(answer, count); ++i) bytes[i] = 0xAB;
  }
  return answer;
}

std::int32_t FakeWrite(std::uint32_t endpoint, const void*, std::uint32_t count,
                       std::uint32_t timeoutMs) {
  return Answer(endpoint, count, timeoutMs);
}

struct BlockCase {
  const char* label;
  std::uint32_t length;
  // May be shorter than blocks, because calls beyond the script move their whole block.
  std::vector<std::int32_t> answers;
  std::vector<std::uint32_t> blocks;  // the counts asked, in order
  std::int32_t result;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.label; }

std::string Label(const ::testing::TestParamInfo<BlockCase>& info) { return info.param.label; }

class BlocksTest : public ::testing::TestWithParam<BlockCase> {
 protected:
  void SetUp() override {
    script.assign(GetParam().answers.begin(), GetParam().answers.end());
    calls.clear();
  }

  void ExpectBlocks(std::uint32_t endpoint) {
    std::vector<BlockCall> expected;
    // Every block is expected to carry the same timeout argument of 1000, including the repeated
    // ones.
    for (const std::uint32_t count : GetParam().blocks) expected.push_back({endpoint, count, 1000});
    EXPECT_THAT(calls, ElementsAreArray(expected));
  }
};

class ReadBlocksTest : public BlocksTest {};

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadBlocksTest,
    ::testing::Values(BlockCase{"Nothing", 0, {}, {}, 0},
                      BlockCase{"OneFullBlock", 64, {}, {64}, 64},
                      BlockCase{"OneByteMoreThanABlock", 65, {}, {64, 1}, 65},
                      BlockCase{"ShortFirstBlock", 130, {10}, {64, 64, 56}, 130},
                      // The last block (64 bytes or fewer) is asked once: a
                      // short one ends the read with what arrived.
                      BlockCase{"ShortLastBlockEndsTheRead", 10, {4}, {10}, 4},
                      BlockCase{"ShortLastFullBlockEndsTheRead", 64, {63}, {64}, 63},
                      BlockCase{"ShortBlockThenShortLastBlock", 130, {64, 30, 5}, {64, 64, 36}, 99},
                      BlockCase{"FailedBlock", 130, {64, -1}, {64, 64}, -1},
                      BlockCase{"EmptyBlock", 130, {0}, {64}, -1},
                      BlockCase{"EmptyLastBlock", 20, {0}, {20}, -1},
                      // More than asked would run past the caller's buffer.
                      BlockCase{"BlockLongerThanAsked", 20, {21}, {20}, -1}),
    Label);

TEST_P(ReadBlocksTest, AsksEndpoint2ForTheRestInBlocksOfAtMost64) {
  // The extra byte is a guard that must stay 0. It also keeps back() valid when the length is 0.
  std::vector<std::uint8_t> buffer(GetParam().length + 1, 0);
  EXPECT_EQ(ReadInBlocks(&FakeRead, buffer.data(), GetParam().length), GetParam().result);
  ExpectBlocks(2);
  EXPECT_EQ(buffer.back(), 0) << "written past the request";
}

class WriteBlocksTest : public BlocksTest {};

// FullBlockTakesPart counts 30 of the first 64 and then 36 of the last block, so the result is 66
// although 100 bytes were given. A block that takes nothing is tolerated only when it is a full
// one: zero on the shorter last block gives -1.
INSTANTIATE_TEST_SUITE_P(
    Writes, WriteBlocksTest,
    ::testing::Values(BlockCase{"Nothing", 0, {}, {}, 0},
                      BlockCase{"OneFullBlock", 64, {}, {64}, 64},
                      BlockCase{"OneByteMoreThanABlock", 65, {}, {64, 1}, 65},
                      // A full block is never repeated: the result is the sum.
                      BlockCase{"FullBlockTakesNothing", 128, {0}, {64, 64}, 64},
                      BlockCase{"FullBlockTakesPart", 100, {30}, {64, 36}, 66},
                      BlockCase{"LastBlockTakesNothing", 100, {64, 0}, {64, 36}, -1},
                      BlockCase{"FailedFullBlock", 200, {-1}, {64}, -1},
                      BlockCase{"BlockTakesMoreThanGiven", 10, {11}, {10}, -1}),
    Label);

TEST_P(WriteBlocksTest, GivesEndpoint3TheDataInBlocksOfAtMost64) {
  const std::vector<std::uint8_t> buffer(GetParam().length, 0x5A);
  EXPECT_EQ(WriteInBlocks(&FakeWrite, buffer.data(), GetParam().length), GetParam().result);
  ExpectBlocks(3);
}

}  // namespace
}  // namespace brevix::comm::test
