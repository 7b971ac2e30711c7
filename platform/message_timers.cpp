// Window timers: due times on the process clock, fired by the owner thread
// when it dispatches, and announced to wake hooks by a watch thread while
// time runs by itself.
#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "platform/message_queue_state.h"

namespace brevix::platform {

namespace queue_state {

namespace {

bool isDue(const Timer& timer, std::uint32_t now) {
  return ticksBetween(timer.last, now) >= timer.period;
}

// Tells the wake hooks of owners whose timers came due, once per due time.
// Returns the ticks until the next timer of a hooked owner comes due.
std::optional<std::uint32_t> announceDueTimers(Clock& clock) {
  const std::uint32_t now = clock.now();
  std::set<std::shared_ptr<ThreadQueue>> toWake;
  std::optional<std::uint32_t> delay;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [handle, window] : r.live) {
      if (!window->queue->hasHook) continue;
      for (auto& [id, timer] : window->timers) {
        if (timer.announced) continue;
        if (isDue(timer, now)) {
          timer.announced = true;
          toWake.insert(window->queue);
        } else {
          const std::uint32_t left = timer.period - ticksBetween(timer.last, now);
          delay = delay ? std::min(*delay, left) : left;
        }
      }
    }
  }
  for (const auto& queue : toWake) callWakeHook(*queue);
  return delay;
}

// Notices due timers for hooked owners while time runs by itself. A
// virtual clock reports its moves through the listener instead.
struct TimerWatch {
  static constexpr std::uint32_t kLongestNap = 1000;
  Waiter waiter;
  std::once_flag started;

  void start() {
    std::call_once(started, [this] { std::thread([this] { run(); }).detach(); });
  }

  [[noreturn]] void run() {
    for (;;) {
      Clock& clock = processClock();
      std::uint32_t nap = kLongestNap;
      if (&clock == &systemClock()) {
        if (auto delay = announceDueTimers(clock)) nap = std::min(nap, *delay);
      }
      SystemClock& real = systemClock();
      real.park(waiter, real.now(), nap);
    }
  }
};

TimerWatch& timerWatch() {
  static TimerWatch* instance = new TimerWatch;
  return *instance;
}

void rearmTimerWatch() { timerWatch().waiter.wake(); }

void onVirtualTime() { announceDueTimers(processClock()); }

[[maybe_unused]] const bool listening = (setVirtualTimeListener(onVirtualTime), true);

}  // namespace

int fireDueTimers(const std::shared_ptr<ThreadQueue>& queue) {
  const std::uint32_t now = processClock().now();
  std::vector<std::pair<std::shared_ptr<Window>, std::uintptr_t>> due;
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    for (auto& [handle, window] : r.live) {
      if (window->queue != queue) continue;
      for (auto& [id, timer] : window->timers) {
        if (!isDue(timer, now)) continue;
        timer.last = now;
        timer.announced = false;
        due.emplace_back(window, id);
      }
    }
  }
  // The watch skipped these while they waited; it must plan their next turn.
  if (!due.empty() && queue->hasHook) rearmTimerWatch();
  int count = 0;
  for (auto& [window, id] : due) {
    bool stillSet;
    {
      std::lock_guard lock(r.mutex);
      stillSet = r.live.count(window.get()) != 0 && window->timers.count(id) != 0;
    }
    if (!stillSet) continue;
    window->proc(window.get(), WM_TIMER, id, 0);
    ++count;
  }
  return count;
}

std::optional<std::uint32_t> nextTimerDelay(const std::shared_ptr<ThreadQueue>& queue,
                                            std::uint32_t now) {
  std::optional<std::uint32_t> delay;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [handle, window] : r.live) {
    if (window->queue != queue) continue;
    for (auto& [id, timer] : window->timers) {
      const std::uint32_t elapsed = ticksBetween(timer.last, now);
      const std::uint32_t left = elapsed >= timer.period ? 0 : timer.period - elapsed;
      delay = delay ? std::min(*delay, left) : left;
    }
  }
  return delay;
}

void watchTimersForHooks() {
  timerWatch().start();
  timerWatch().waiter.wake();
}

}  // namespace queue_state

using namespace queue_state;

bool setTimer(WindowHandle handle, std::uintptr_t id, std::uint32_t ms) {
  std::shared_ptr<ThreadQueue> queue;
  {
    const std::uint32_t now = processClock().now();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.live.find(handle);
    if (found == r.live.end()) return false;
    found->second->timers[id] = Timer{std::max<std::uint32_t>(ms, 1), now, false};
    queue = found->second->queue;
  }
  queue->waiter.wake();  // a waiting owner re-plans its nap
  rearmTimerWatch();
  return true;
}

bool killTimer(WindowHandle handle, std::uintptr_t id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.live.find(handle);
  return found != r.live.end() && found->second->timers.erase(id) != 0;
}

}  // namespace brevix::platform
