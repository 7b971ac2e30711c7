#include "platform/thread.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sync.h"

namespace {

using namespace brevix::platform;

constexpr std::uint32_t kRealBound = 10000;

struct ExitLog {
  std::mutex mutex;
  std::vector<ThreadId> ended;
  bool bodyFinished = false;
  bool finishedBeforeHook = false;

  bool saw(ThreadId id) {
    std::lock_guard lock(mutex);
    for (ThreadId t : ended) {
      if (t == id) return true;
    }
    return false;
  }
};

void recordExit(ThreadId thread, void* context) {
  auto* log = static_cast<ExitLog*>(context);
  std::lock_guard lock(log->mutex);
  log->ended.push_back(thread);
  log->finishedBeforeHook = log->bodyFinished;
}

TEST(Thread, IdsAreDistinctAndMatchInsideTheThread) {
  ThreadId inside = 0;
  Thread thread = Thread::start([&] { inside = currentThreadId(); });
  const ThreadId reported = thread.id();
  ASSERT_TRUE(thread.join(kRealBound));
  EXPECT_NE(inside, 0u);
  EXPECT_EQ(inside, reported);
  EXPECT_NE(inside, currentThreadId());
  EXPECT_EQ(currentThreadId(), currentThreadId());
}

TEST(Thread, JoinWaitsOnlyAsLongAsAllowed) {
  Event release(EventReset::manual);
  Thread thread = Thread::start([&] { release.wait(kRealBound, systemClock()); });
  EXPECT_FALSE(thread.join(1));
  EXPECT_TRUE(thread.running());
  release.set();
  EXPECT_TRUE(thread.join(kRealBound));
  EXPECT_FALSE(thread.running());
  EXPECT_FALSE(thread.join(0));  // nothing left to join
}

TEST(Thread, DroppedThreadKeepsRunning) {
  auto done = std::make_shared<Event>(EventReset::manual);
  auto go = std::make_shared<Event>(EventReset::manual);
  {
    Thread thread = Thread::start([done, go] {
      go->wait(kRealBound, systemClock());
      done->set();
    });
  }
  go->set();
  EXPECT_TRUE(done->wait(kRealBound, systemClock()));
}

TEST(ThreadExitHook, RunsAfterTheBodyWithTheEndingThreadsId) {
  ExitLog log;
  const std::uint64_t cookie = addThreadExitHook(recordExit, &log);
  ASSERT_NE(cookie, 0u);
  Thread thread = Thread::start([&] {
    std::lock_guard lock(log.mutex);
    log.bodyFinished = true;
  });
  const ThreadId id = thread.id();
  ASSERT_TRUE(thread.join(kRealBound));  // join returns after the hooks ran
  removeThreadExitHook(cookie);
  EXPECT_TRUE(log.saw(id));
  EXPECT_TRUE(log.finishedBeforeHook);
}

// A library cannot know who started the threads that call it.
TEST(ThreadExitHook, CoversForeignThreadsThatAskedForTheirId) {
  ExitLog log;
  const std::uint64_t cookie = addThreadExitHook(recordExit, &log);
  ThreadId id = 0;
  std::thread foreign([&] { id = currentThreadId(); });
  foreign.join();
  removeThreadExitHook(cookie);
  EXPECT_TRUE(log.saw(id));
}

TEST(ThreadExitHook, RemovedHookNoLongerRuns) {
  ExitLog log;
  removeThreadExitHook(addThreadExitHook(recordExit, &log));
  Thread thread = Thread::start([] {});
  ASSERT_TRUE(thread.join(kRealBound));
  std::lock_guard lock(log.mutex);
  EXPECT_TRUE(log.ended.empty());
}

std::uint64_t selfRemovingCookie = 0;
std::atomic<int> selfRemovingCalls{0};

void removeMyself(ThreadId, void*) {
  ++selfRemovingCalls;
  removeThreadExitHook(selfRemovingCookie);
}

TEST(ThreadExitHook, HookMayRemoveItself) {
  selfRemovingCalls = 0;
  selfRemovingCookie = addThreadExitHook(removeMyself, nullptr);
  for (int i = 0; i < 2; ++i) {
    Thread thread = Thread::start([] {});
    ASSERT_TRUE(thread.join(kRealBound));
  }
  EXPECT_EQ(selfRemovingCalls, 1);
}

TEST(ThreadExitHook, NullHookIsRefused) { EXPECT_EQ(addThreadExitHook(nullptr, nullptr), 0u); }

}  // namespace
