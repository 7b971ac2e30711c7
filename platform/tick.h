// The millisecond tick counter and the clocks that every timed wait runs on.
//
// Waits that are measured in ticks (event waits, sleeps, window timers) take
// their time from the process clock. Normally that is the system clock
// (CLOCK_MONOTONIC); a test installs a VirtualClock instead and advances it,
// which completes those waits at once instead of after real time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace brevix::platform {

// A thread parked in a wait. Whatever can end the wait (an event being set,
// a message arriving, a virtual clock moving) calls wake(); the waiter then
// re-checks what it waits for. Low level: most callers use Event or the
// message queue instead.
class Waiter {
 public:
  void wake();

 private:
  friend class SystemClock;
  friend class VirtualClock;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, wrapping at 2^32.
  virtual std::uint32_t now() = 0;
  // Parks `waiter` until it is woken or `ms` ticks have passed since tick
  // `start` (by wrap-safe difference). Returns false once the time is up.
  virtual bool park(Waiter& waiter, std::uint32_t start, std::uint32_t ms) = 0;
};

// Elapsed ticks from `start` to `now`, right across a wrap of the counter.
inline std::uint32_t ticksBetween(std::uint32_t start, std::uint32_t now) { return now - start; }

class SystemClock final : public Clock {
 public:
  std::uint32_t now() override;
  bool park(Waiter& waiter, std::uint32_t start, std::uint32_t ms) override;
};

// A clock that moves only when told to. Threads parked on it wake on every
// advance; a wait whose span has passed then ends. As a guard against a test
// that never advances, a park also ends after kGuardMs of real time.
class VirtualClock final : public Clock {
 public:
  static constexpr std::uint32_t kGuardMs = 60000;

  explicit VirtualClock(std::uint32_t start = 0);
  // Ends the parks still running on it and waits (bounded) until they left.
  ~VirtualClock() override;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
  std::uint32_t now() override;
  bool park(Waiter& waiter, std::uint32_t start, std::uint32_t ms) override;

  void advance(std::uint32_t ms);
  void set(std::uint32_t tick);
  // Blocks (up to realTimeoutMs of real time) until at least `count`
  // threads have parked on this clock since its last advance or set, that
  // is, have seen the latest time and wait for more. A test calls it before
  // advancing, so its waiters are waiting. True when they are.
  bool waitForParked(std::size_t count, std::uint32_t realTimeoutMs = kGuardMs);

 private:
  std::size_t parkedSinceMove() const;
  void moved();

  std::mutex mutex_;
  std::condition_variable parkedChanged_;
  std::uint32_t now_;
  std::uint64_t generation_ = 0;
  bool closing_ = false;
  std::vector<std::pair<Waiter*, std::uint64_t>> parked_;
};

// Called after every VirtualClock advance or set, on the thread that moved
// it, with no lock held. The message queue uses it to notice timers that
// came due. One listener; nullptr removes it.
using VirtualTimeListener = void (*)();
void setVirtualTimeListener(VirtualTimeListener listener);

SystemClock& systemClock();
// The clock that tickCount() and all tick-measured waits use.
Clock& processClock();
// Installs `clock` as the process clock; nullptr restores the system clock.
// The caller keeps `clock` alive until it is replaced.
void setProcessClock(Clock* clock);

// Installs a clock for the life of a scope (tests).
class ScopedProcessClock {
 public:
  explicit ScopedProcessClock(Clock& clock) { setProcessClock(&clock); }
  ~ScopedProcessClock() { setProcessClock(nullptr); }
  ScopedProcessClock(const ScopedProcessClock&) = delete;
  ScopedProcessClock& operator=(const ScopedProcessClock&) = delete;
};

// The process clock's tick: 32-bit milliseconds, wraps about every 49.7 days.
std::uint32_t tickCount();

// Sleeps `ms` ticks of the process clock.
void sleepMs(std::uint32_t ms);

// Waits until `ready()` is true or `ms` ticks of `clock` have passed. Whoever
// makes `ready` true must call waiter.wake(). Returns the last `ready()`.
template <typename Ready>
bool waitUntil(Clock& clock, Waiter& waiter, std::uint32_t ms, Ready ready) {
  const std::uint32_t start = clock.now();
  for (;;) {
    if (ready()) return true;
    if (!clock.park(waiter, start, ms)) return ready();
  }
}

}  // namespace brevix::platform
