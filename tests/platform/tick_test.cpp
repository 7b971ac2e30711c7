#include "platform/tick.h"

#include <atomic>

#include <gtest/gtest.h>

#include "platform/sync.h"
#include "platform/thread.h"

namespace {

using namespace brevix::platform;

constexpr std::uint32_t kRealBound = 10000;

TEST(Tick, ElapsedCountsAcrossTheWrap) {
  EXPECT_EQ(ticksBetween(0xFFFFFF00u, 0x00000100u), 0x200u);
  EXPECT_EQ(ticksBetween(5, 5), 0u);
  EXPECT_EQ(ticksBetween(0, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(Tick, VirtualClockWrapsLikeTheRealCounter) {
  VirtualClock clock(0xFFFFFFF0u);
  clock.advance(0x20);
  EXPECT_EQ(clock.now(), 0x10u);
}

TEST(Tick, ProcessClockFollowsTheInstalledClock) {
  VirtualClock clock(1234);
  {
    ScopedProcessClock installed(clock);
    EXPECT_EQ(tickCount(), 1234u);
    clock.advance(66);
    EXPECT_EQ(tickCount(), 1300u);
  }
  EXPECT_EQ(&processClock(), &systemClock());
}

TEST(Tick, SystemTickDoesNotRunBackwards) {
  const std::uint32_t first = systemClock().now();
  const std::uint32_t second = systemClock().now();
  EXPECT_LT(ticksBetween(first, second), 0x80000000u);
}

// A wait of 5000 ticks that straddles the wrap ends exactly when 5000
// virtual ticks have passed, not before and without real waiting.
TEST(Tick, VirtualTimeEndsATimedWaitAcrossTheWrap) {
  VirtualClock clock(0xFFFFFFFFu - 1000);
  Event never(EventReset::manual);
  std::atomic<int> result{-1};
  Thread waiter = Thread::start([&] { result = never.wait(5000, clock) ? 1 : 0; });

  ASSERT_TRUE(clock.waitForParked(1));
  clock.advance(4999);
  ASSERT_TRUE(clock.waitForParked(1));  // it saw 4999 and went on waiting
  EXPECT_EQ(result, -1);
  clock.advance(1);
  ASSERT_TRUE(waiter.join(kRealBound));
  EXPECT_EQ(result, 0);
}

TEST(Tick, SleepRunsOnTheProcessClock) {
  VirtualClock clock;
  ScopedProcessClock installed(clock);
  std::atomic<bool> woke{false};
  Thread sleeper = Thread::start([&] {
    sleepMs(250);
    woke = true;
  });
  ASSERT_TRUE(clock.waitForParked(1));
  clock.advance(200);
  ASSERT_TRUE(clock.waitForParked(1));
  EXPECT_FALSE(woke);
  clock.advance(50);
  ASSERT_TRUE(sleeper.join(kRealBound));
  EXPECT_TRUE(woke);
}

TEST(Tick, DestroyingAVirtualClockEndsItsWaits) {
  Event never(EventReset::manual);
  std::atomic<int> result{-1};
  Thread waiter;
  {
    VirtualClock clock;
    waiter = Thread::start([&] { result = never.wait(1000, clock) ? 1 : 0; });
    ASSERT_TRUE(clock.waitForParked(1));
  }
  ASSERT_TRUE(waiter.join(kRealBound));
  EXPECT_EQ(result, 0);
}

}  // namespace
