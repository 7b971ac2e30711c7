#include <cstdint>
#include <latch>
#include <string>
#include <thread>

#include "platform/thread.h"
#include "tovrel_fixture.h"

namespace brevix::msg::test {
namespace {

constexpr int kRounds = 1000;

// An id of no live thread, one per seed and round.
std::uint32_t strayThread(int seed, int round) {
  return 0x40000000u | static_cast<std::uint32_t>(seed) << 16 | static_cast<std::uint32_t>(round);
}

// Sets and reads back its own error, and adds an entry for a stray id, each
// round; the number of read-backs that showed anything but its own setting.
int churnOwnError(std::latch& start, int seed) {
  start.arrive_and_wait();
  int wrong = 0;
  for (int i = 0; i < kRounds; ++i) {
    int value = seed * 100000 + i;
    TOVRELSetLastErrorID(nullptr, 294, kCommCode, 0, value, seed, i);
    TOVRELSetLastError(kCommCode, static_cast<std::uint32_t>(seed), "stray", strayThread(seed, i));
    std::string want = "The value " + std::to_string(value) + " is out of legal range. The legal value is " +
                       std::to_string(seed) + " ~ " + std::to_string(i) + "!!";
    if (TOVRELGetLastErrorStr(0) != want || TOVRELGetLastErrorID(0) != 0x4D430126u) ++wrong;
  }
  return wrong;
}

TEST_F(TovrelTest, TwoThreadsKeepTheirOwnErrorsAtOnce) {
  std::latch start(2);
  int wrongA = -1;
  int wrongB = -1;
  std::thread a([&] { wrongA = churnOwnError(start, 1); });
  std::thread b([&] { wrongB = churnOwnError(start, 2); });
  a.join();
  b.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
  int lost = 0;
  for (int seed = 1; seed <= 2; ++seed) {
    for (int i = 0; i < kRounds; ++i) {
      if (TOVRELGetLastErrorID(strayThread(seed, i)) != (0x4D430000u | static_cast<std::uint32_t>(seed))) ++lost;
    }
  }
  EXPECT_EQ(lost, 0);
}

TEST_F(TovrelTest, AnEndedThreadsEntryIsGone) {
  platform::ThreadId ended = 0;
  std::string seenWhileRunning;
  std::thread worker([&] {
    TOVRELSetLastErrorID(nullptr, 265, kCommCode, 0);
    ended = platform::currentThreadId();
    seenWhileRunning = TOVRELGetLastErrorStr(ended);
  });
  worker.join();
  EXPECT_EQ(seenWhileRunning, "Open ICE first!");
  EXPECT_EQ(TOVRELGetLastErrorID(ended), 0u);
  EXPECT_STREQ(TOVRELGetLastErrorStr(ended), kNoError);
}

}  // namespace
}  // namespace brevix::msg::test
