#include "platform/message_queue.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/tick.h"

namespace {

using namespace brevix::platform;

constexpr std::uint32_t kRealBound = 10000;
constexpr std::uint32_t WM_STOP = WM_USER + 99;

struct Seen {
  std::uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  ThreadId thread;
};

// Everything a window procedure saw, shared with the test thread.
struct Journal {
  std::mutex mutex;
  std::vector<Seen> seen;

  WindowProc proc(LRESULT answer = 0) {
    return [this, answer](WindowHandle, std::uint32_t message, WPARAM w, LPARAM l) -> LRESULT {
      std::lock_guard lock(mutex);
      seen.push_back({message, w, l, currentThreadId()});
      return answer + static_cast<LRESULT>(w);
    };
  }
  std::vector<Seen> snapshot() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

// A thread that owns one window and runs the plain message loop until its
// control window (which a test cannot destroy by mistake) gets WM_STOP.
class OwnerThread {
 public:
  explicit OwnerThread(Journal& journal, LRESULT answer = 0) {
    thread_ = Thread::start([this, &journal, answer] {
      bool stop = false;
      window_ = createWindow(journal.proc(answer));
      control_ = createWindow([&stop](WindowHandle, std::uint32_t m, WPARAM, LPARAM) {
        stop = m == WM_STOP;
        return LRESULT{0};
      });
      ready_.set();
      while (!stop) {
        if (pauseRequested_.isSet()) {
          pauseRequested_.reset();
          paused_.set();
          resume_.wait(kRealBound, systemClock());
        }
        waitAndDispatch(kRealBound);
      }
    });
    ready_.wait(kRealBound, systemClock());
  }
  ~OwnerThread() { stop(); }

  WindowHandle window() const { return window_; }
  ThreadId id() const { return thread_.id(); }
  bool stop() {
    if (!thread_.running()) return true;
    resume_.set();
    postMessage(control_, WM_STOP, 0, 0);
    return thread_.join(kRealBound);
  }
  // Returns once the owner has stopped dispatching.
  bool pause() {
    pauseRequested_.set();
    postMessage(control_, WM_USER, 0, 0);
    return paused_.wait(kRealBound, systemClock());
  }
  void resume() { resume_.set(); }

 private:
  Thread thread_;
  WindowHandle window_ = nullptr;
  WindowHandle control_ = nullptr;
  Event ready_{EventReset::manual};
  Event pauseRequested_{EventReset::manual};
  Event paused_{EventReset::automatic};
  Event resume_{EventReset::automatic};
};

TEST(MessageQueue, PostedMessagesArriveInOrderOnTheOwnerThread) {
  Journal journal;
  OwnerThread owner(journal);
  for (WPARAM i = 1; i <= 3; ++i) ASSERT_TRUE(postMessage(owner.window(), WM_USER + 1, i, -static_cast<LPARAM>(i)));
  ASSERT_TRUE(owner.stop());

  const std::vector<Seen> seen = journal.snapshot();
  ASSERT_EQ(seen.size(), 3u);
  for (WPARAM i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].message, WM_USER + 1);
    EXPECT_EQ(seen[i].wParam, i + 1);
    EXPECT_EQ(seen[i].lParam, -static_cast<LPARAM>(i + 1));
    EXPECT_NE(seen[i].thread, currentThreadId());
  }
}

TEST(MessageQueue, SendWaitsForTheOwnersAnswer) {
  Journal journal;
  OwnerThread owner(journal, 1000);
  EXPECT_EQ(windowThreadId(owner.window()), owner.id());
  EXPECT_EQ(sendMessage(owner.window(), WM_USER + 2, 5, 0), 1005);
  const std::vector<Seen> seen = journal.snapshot();
  ASSERT_EQ(seen.size(), 1u);  // it was handled before sendMessage returned
  EXPECT_EQ(seen[0].thread, owner.id());
}

TEST(MessageQueue, SendToOwnWindowIsADirectCall) {
  Journal journal;
  WindowHandle window = createWindow(journal.proc(7));
  LRESULT result = 0;
  EXPECT_TRUE(sendMessageTimeout(window, WM_USER, 1, 0, 0, &result));
  EXPECT_EQ(result, 8);
  EXPECT_EQ(dispatchPending(), 0);
  EXPECT_TRUE(destroyWindow(window));
}

TEST(MessageQueue, UnansweredSendTimesOutAndIsHandledLater) {
  Journal journal;
  OwnerThread owner(journal, 1);
  ASSERT_TRUE(owner.pause());
  LRESULT result = 55;
  EXPECT_FALSE(sendMessageTimeout(owner.window(), WM_USER + 3, 1, 0, 20, &result));
  EXPECT_EQ(result, 55);
  owner.resume();
  ASSERT_TRUE(owner.stop());
  bool handled = false;
  for (const Seen& s : journal.snapshot()) handled |= s.message == WM_USER + 3;
  EXPECT_TRUE(handled);
}

// Two threads sending to each other at once would wait for ever if a
// waiting sender did not handle what is sent to it. Neither runs a loop.
TEST(MessageQueue, CrossedSendsBothComplete) {
  struct Side {
    Journal journal;
    WindowHandle window = nullptr;
    Event ready{EventReset::manual};
    std::atomic<LRESULT> got{0};
    Thread thread;
  };
  Side a, b;
  Event go(EventReset::manual);
  auto run = [&go](Side& self, Side& other, LRESULT answer, WPARAM tag) {
    self.thread = Thread::start([&self, &other, &go, answer, tag] {
      self.window = createWindow(self.journal.proc(answer));
      self.ready.set();
      go.wait(kRealBound, systemClock());
      other.ready.wait(kRealBound, systemClock());
      self.got = sendMessage(other.window, WM_USER, tag, 0);
    });
  };
  run(a, b, 100, 1);
  run(b, a, 200, 2);
  go.set();
  ASSERT_TRUE(a.thread.join(kRealBound));
  ASSERT_TRUE(b.thread.join(kRealBound));
  EXPECT_EQ(a.got, 201);
  EXPECT_EQ(b.got, 102);
}

TEST(MessageQueue, DestroyedWindowIsNoWindowAndGetsNothing) {
  Journal journal;
  WindowHandle window = createWindow(journal.proc());
  ASSERT_TRUE(isWindow(window));
  ASSERT_TRUE(postMessage(window, WM_USER, 0, 0));
  ASSERT_TRUE(setTimer(window, 1, 1));
  ASSERT_TRUE(destroyWindow(window));

  EXPECT_FALSE(isWindow(window));
  EXPECT_FALSE(destroyWindow(window));
  EXPECT_FALSE(postMessage(window, WM_USER, 0, 0));
  EXPECT_FALSE(setTimer(window, 1, 1));
  EXPECT_EQ(sendMessage(window, WM_USER, 0, 0), 0);
  EXPECT_EQ(windowThreadId(window), 0u);
  EXPECT_EQ(dispatchPending(), 0);
  EXPECT_TRUE(journal.snapshot().empty());
}

TEST(MessageQueue, AnyPointerIsSafelyNoWindow) {
  EXPECT_FALSE(isWindow(nullptr));
  EXPECT_FALSE(isWindow(reinterpret_cast<WindowHandle>(0x1234)));
  int local = 0;
  EXPECT_FALSE(isWindow(reinterpret_cast<WindowHandle>(&local)));
  EXPECT_FALSE(postMessage(reinterpret_cast<WindowHandle>(&local), WM_USER, 0, 0));
  EXPECT_EQ(createWindow(nullptr), nullptr);
}

TEST(MessageQueue, WindowsEndWithTheirThread) {
  WindowHandle window = nullptr;
  Thread thread = Thread::start([&] { window = createWindow([](WindowHandle, std::uint32_t, WPARAM, LPARAM) { return LRESULT{0}; }); });
  ASSERT_TRUE(thread.join(kRealBound));
  EXPECT_FALSE(isWindow(window));
}

TEST(MessageQueue, DestroyAnswersAWaitingSender) {
  Journal journal;
  OwnerThread owner(journal);
  ASSERT_TRUE(owner.pause());
  std::atomic<int> sent{-1};
  Thread sender = Thread::start([&] {
    LRESULT result = 0;
    sent = sendMessageTimeout(owner.window(), WM_USER, 0, 0, kRealBound, &result) ? 1 : 0;
  });
  // Whether the send was queued or not yet made, it fails once the window is gone.
  destroyWindow(owner.window());
  ASSERT_TRUE(sender.join(kRealBound));
  EXPECT_EQ(sent, 0);
  owner.resume();
  ASSERT_TRUE(owner.stop());
  EXPECT_TRUE(journal.snapshot().empty());
}

TEST(MessageQueue, SelfPostingProcedureDoesNotHoldTheThread) {
  WindowHandle window = nullptr;
  int calls = 0;
  window = createWindow([&](WindowHandle h, std::uint32_t, WPARAM, LPARAM) {
    ++calls;
    postMessage(h, WM_USER, 0, 0);
    return LRESULT{0};
  });
  postMessage(window, WM_USER, 0, 0);
  EXPECT_EQ(dispatchPending(), 1);
  EXPECT_EQ(dispatchPending(), 1);
  EXPECT_EQ(calls, 2);
  destroyWindow(window);
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = createWindow([this](WindowHandle, std::uint32_t message, WPARAM w, LPARAM) {
      if (message == WM_TIMER) fired_.push_back(w);
      return LRESULT{0};
    });
  }
  void TearDown() override { destroyWindow(window_); }

  std::vector<WPARAM> dispatch() {
    fired_.clear();
    dispatchPending();
    return fired_;
  }

  VirtualClock clock_{0xFFFFFF00u};  // the timers run across the wrap
  ScopedProcessClock installed_{clock_};
  WindowHandle window_ = nullptr;
  std::vector<WPARAM> fired_;
};

using Ids = std::vector<WPARAM>;

TEST_F(TimerTest, FiresEachPeriodOnceHoweverLate) {
  ASSERT_TRUE(setTimer(window_, 1, 100));
  EXPECT_EQ(dispatch(), Ids{});
  clock_.advance(99);
  EXPECT_EQ(dispatch(), Ids{});
  clock_.advance(1);
  EXPECT_EQ(dispatch(), Ids{1});
  EXPECT_EQ(dispatch(), Ids{});
  clock_.advance(350);
  EXPECT_EQ(dispatch(), Ids{1});
  clock_.advance(99);
  EXPECT_EQ(dispatch(), Ids{});
  clock_.advance(1);
  EXPECT_EQ(dispatch(), Ids{1});
}

TEST_F(TimerTest, KilledTimerStopsAndRestartedTimerCountsAnew) {
  ASSERT_TRUE(setTimer(window_, 1, 100));
  ASSERT_TRUE(setTimer(window_, 2, 30));
  clock_.advance(60);
  ASSERT_TRUE(setTimer(window_, 1, 100));  // restarts: due at 160
  EXPECT_EQ(dispatch(), Ids{2});
  clock_.advance(60);
  EXPECT_EQ(dispatch(), Ids{2});
  EXPECT_TRUE(killTimer(window_, 2));
  EXPECT_FALSE(killTimer(window_, 2));
  clock_.advance(40);
  EXPECT_EQ(dispatch(), Ids{1});
}

TEST_F(TimerTest, PostedMessagesComeBeforeTimers) {
  std::vector<std::uint32_t> order;
  WindowHandle window = createWindow([&](WindowHandle, std::uint32_t m, WPARAM, LPARAM) {
    order.push_back(m);
    return LRESULT{0};
  });
  setTimer(window, 1, 10);
  clock_.advance(10);
  postMessage(window, WM_USER, 0, 0);
  EXPECT_EQ(dispatchPending(), 2);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{WM_USER, WM_TIMER}));
  destroyWindow(window);
}

TEST_F(TimerTest, WaitingOwnerWakesWhenVirtualTimeReachesItsTimer) {
  std::atomic<int> dispatched{-1};
  std::vector<WPARAM> seen;
  Thread owner = Thread::start([&] {
    WindowHandle window = createWindow([&](WindowHandle, std::uint32_t m, WPARAM w, LPARAM) {
      if (m == WM_TIMER) seen.push_back(w);
      return LRESULT{0};
    });
    setTimer(window, 9, 100);
    dispatched = waitAndDispatch(5000);
  });
  ASSERT_TRUE(clock_.waitForParked(1));
  clock_.advance(100);
  ASSERT_TRUE(owner.join(kRealBound));
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(seen, Ids{9});
}

TEST_F(TimerTest, PumpRunsForItsWholeSpan) {
  ASSERT_TRUE(setTimer(window_, 3, 100));
  std::atomic<int> handled{-1};
  std::vector<WPARAM> seen;
  // The pump runs on another thread, so it needs a window of its own.
  Thread pumper = Thread::start([&] {
    WindowHandle window = createWindow([&](WindowHandle, std::uint32_t m, WPARAM w, LPARAM) {
      if (m == WM_TIMER) seen.push_back(w);
      return LRESULT{0};
    });
    setTimer(window, 4, 100);
    handled = pumpMessages(350);
  });
  for (std::uint32_t step : {100, 100, 100, 50}) {
    ASSERT_TRUE(clock_.waitForParked(1));
    clock_.advance(step);
  }
  ASSERT_TRUE(pumper.join(kRealBound));
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(seen, (Ids{4, 4, 4}));
}

struct HookRecord {
  std::mutex mutex;
  std::vector<ThreadId> callers;
  Event called{EventReset::automatic};

  std::function<void()> hook() {
    return [this] {
      {
        std::lock_guard lock(mutex);
        callers.push_back(currentThreadId());
      }
      called.set();
    };
  }
  std::vector<ThreadId> take() {
    std::lock_guard lock(mutex);
    std::vector<ThreadId> result;
    result.swap(callers);
    return result;
  }
};

TEST_F(TimerTest, WakeHookHearsOfPostsAndDueTimersFromTheirThread) {
  HookRecord record;
  setWakeHook(record.hook());
  EXPECT_EQ(record.take().size(), 1u);  // installing asks for one pass

  Thread poster = Thread::start([&] { postMessage(window_, WM_USER, 0, 0); });
  const ThreadId posterId = poster.id();
  ASSERT_TRUE(poster.join(kRealBound));
  EXPECT_EQ(record.take(), std::vector<ThreadId>{posterId});

  ASSERT_TRUE(setTimer(window_, 1, 100));
  clock_.advance(50);
  EXPECT_TRUE(record.take().empty());
  Thread mover = Thread::start([&] { clock_.advance(50); });
  const ThreadId moverId = mover.id();
  ASSERT_TRUE(mover.join(kRealBound));
  EXPECT_EQ(record.take(), std::vector<ThreadId>{moverId});
  clock_.advance(10);  // told once per due time
  EXPECT_TRUE(record.take().empty());

  EXPECT_EQ(dispatchPending(), 2);
  setWakeHook(nullptr);
  postMessage(window_, WM_USER, 0, 0);
  EXPECT_TRUE(record.take().empty());
  dispatchPending();
}

// The loop of a GUI thread: woken by the hook, it dispatches, again and again.
TEST(WakeHook, RealTimeTimerKeepsCallingTheHookWithoutAnyPost) {
  HookRecord record;
  int ticks = 0;
  WindowHandle window = createWindow([&](WindowHandle, std::uint32_t m, WPARAM, LPARAM) {
    ticks += m == WM_TIMER;
    return LRESULT{0};
  });
  setWakeHook(record.hook());
  ASSERT_TRUE(record.called.wait(kRealBound, systemClock()));  // the installation call
  ASSERT_TRUE(setTimer(window, 1, 5));
  while (ticks < 3) {
    ASSERT_TRUE(record.called.wait(kRealBound, systemClock()));
    dispatchPending();
  }
  setWakeHook(nullptr);
  destroyWindow(window);
}

}  // namespace
