#include "platform/sync.h"

#include <array>
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/thread.h"

namespace {

using namespace brevix::platform;

constexpr std::uint32_t kRealBound = 10000;

TEST(Event, ManualStaysSetUntilReset) {
  VirtualClock clock;
  Event event(EventReset::manual);
  EXPECT_FALSE(event.wait(0, clock));
  event.set();
  EXPECT_TRUE(event.wait(0, clock));
  EXPECT_TRUE(event.wait(0, clock));
  EXPECT_TRUE(event.isSet());
  event.reset();
  EXPECT_FALSE(event.wait(0, clock));
}

TEST(Event, AutomaticIsConsumedByOneWait) {
  VirtualClock clock;
  Event event(EventReset::automatic, true);
  EXPECT_TRUE(event.isSet());
  EXPECT_TRUE(event.isSet());  // looking does not consume
  EXPECT_TRUE(event.wait(0, clock));
  EXPECT_FALSE(event.wait(0, clock));
}

TEST(Event, SetReleasesAWaitingThreadBeforeItsTime) {
  VirtualClock clock;
  Event event(EventReset::manual);
  std::atomic<int> result{-1};
  Thread waiter = Thread::start([&] { result = event.wait(5000, clock) ? 1 : 0; });
  ASSERT_TRUE(clock.waitForParked(1));
  event.set();
  ASSERT_TRUE(waiter.join(kRealBound));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(clock.now(), 0u);
}

TEST(Event, OneSetOfAnAutomaticEventReleasesOneOfTwoWaiters) {
  VirtualClock clock;
  Event event(EventReset::automatic);
  std::atomic<int> released{0}, timedOut{0};
  auto wait = [&] { (event.wait(1000, clock) ? released : timedOut)++; };
  Thread a = Thread::start(wait);
  Thread b = Thread::start(wait);
  ASSERT_TRUE(clock.waitForParked(2));
  event.set();
  // The loser wakes too, finds nothing and parks again.
  ASSERT_TRUE(clock.waitForParked(1));
  clock.advance(1000);
  ASSERT_TRUE(a.join(kRealBound));
  ASSERT_TRUE(b.join(kRealBound));
  EXPECT_EQ(released, 1);
  EXPECT_EQ(timedOut, 1);
  EXPECT_FALSE(event.isSet());
}

TEST(Event, WaitAnyReportsTheLowestSetIndexAndConsumesOnlyIt) {
  VirtualClock clock;
  Event first(EventReset::automatic), second(EventReset::automatic), third(EventReset::manual);
  std::array<Event*, 3> events{&first, &second, &third};
  EXPECT_EQ(waitAny(events, 0, clock), -1);
  third.set();
  second.set();
  EXPECT_EQ(waitAny(events, 0, clock), 1);
  EXPECT_EQ(waitAny(events, 0, clock), 2);
  EXPECT_EQ(waitAny(events, 0, clock), 2);  // manual: still set
  EXPECT_FALSE(second.isSet());
}

TEST(Event, WaitAnyWakesForALaterSet) {
  VirtualClock clock;
  Event a(EventReset::manual), b(EventReset::manual);
  std::array<Event*, 2> events{&a, &b};
  std::atomic<int> index{-2};
  Thread waiter = Thread::start([&] { index = waitAny(events, 3000, clock); });
  ASSERT_TRUE(clock.waitForParked(1));
  b.set();
  ASSERT_TRUE(waiter.join(kRealBound));
  EXPECT_EQ(index, 1);
}

TEST(Event, RealTimeWaitEndsUnset) {
  Event event(EventReset::manual);
  EXPECT_FALSE(event.wait(5, systemClock()));
}

TEST(CriticalSection, ReentersForItsOwnerAndExcludesOthers) {
  CriticalSection section;
  section.lock();
  {
    std::lock_guard again(section);  // same thread: does not block
  }
  auto othersTry = [&] {
    bool got = false;
    Thread other = Thread::start([&] {
      got = section.try_lock();
      if (got) section.unlock();
    });
    EXPECT_TRUE(other.join(kRealBound));
    return got;
  };
  EXPECT_FALSE(othersTry());  // one unlock of two is not enough
  section.unlock();
  EXPECT_TRUE(othersTry());
}

}  // namespace
