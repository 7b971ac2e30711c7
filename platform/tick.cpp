#include "platform/tick.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace brevix::platform {

namespace {

std::atomic<Clock*> installedClock{nullptr};
std::atomic<VirtualTimeListener> virtualTimeListener{nullptr};

}  // namespace

void Waiter::wake() {
  std::lock_guard lock(mutex_);
  pending_ = true;
  woken_.notify_all();
}

std::uint32_t SystemClock::now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

bool SystemClock::park(Waiter& waiter, std::uint32_t start, std::uint32_t ms) {
  const std::uint32_t elapsed = ticksBetween(start, now());
  if (elapsed >= ms) return false;
  {
    std::unique_lock lock(waiter.mutex_);
    waiter.woken_.wait_for(lock, std::chrono::milliseconds(ms - elapsed),
                           [&] { return waiter.pending_; });
    waiter.pending_ = false;
  }
  return ticksBetween(start, now()) < ms;
}

VirtualClock::VirtualClock(std::uint32_t start) : now_(start) {}

VirtualClock::~VirtualClock() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  for (auto& [waiter, generation] : parked_) waiter->wake();
  parkedChanged_.wait_for(lock, std::chrono::milliseconds(kGuardMs),
                          [&] { return parked_.empty(); });
}

std::uint32_t VirtualClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

bool VirtualClock::park(Waiter& waiter, std::uint32_t start, std::uint32_t ms) {
  {
    std::lock_guard lock(mutex_);
    if (closing_ || ticksBetween(start, now_) >= ms) return false;
    parked_.emplace_back(&waiter, generation_);
    parkedChanged_.notify_all();
  }
  bool woken = false;
  {
    std::unique_lock lock(waiter.mutex_);
    woken = waiter.woken_.wait_for(lock, std::chrono::milliseconds(kGuardMs),
                                   [&] { return waiter.pending_; });
    waiter.pending_ = false;
  }
  std::lock_guard lock(mutex_);
  auto entry = std::find_if(parked_.begin(), parked_.end(),
                            [&](const auto& p) { return p.first == &waiter; });
  if (entry != parked_.end()) parked_.erase(entry);
  parkedChanged_.notify_all();
  return woken && !closing_ && ticksBetween(start, now_) < ms;
}

void VirtualClock::moved() {
  ++generation_;
  for (auto& [waiter, generation] : parked_) waiter->wake();
  parkedChanged_.notify_all();
}

void VirtualClock::advance(std::uint32_t ms) {
  {
    std::lock_guard lock(mutex_);
    now_ += ms;
    moved();
  }
  if (auto listener = virtualTimeListener.load()) listener();
}

void VirtualClock::set(std::uint32_t tick) {
  {
    std::lock_guard lock(mutex_);
    now_ = tick;
    moved();
  }
  if (auto listener = virtualTimeListener.load()) listener();
}

std::size_t VirtualClock::parkedSinceMove() const {
  return static_cast<std::size_t>(std::count_if(
      parked_.begin(), parked_.end(), [&](const auto& p) { return p.second == generation_; }));
}

bool VirtualClock::waitForParked(std::size_t count, std::uint32_t realTimeoutMs) {
  std::unique_lock lock(mutex_);
  return parkedChanged_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                 [&] { return parkedSinceMove() >= count; });
}

void setVirtualTimeListener(VirtualTimeListener listener) { virtualTimeListener = listener; }

// Never destroyed: a channel closed by another static's destructor at exit
// still waits on it, whichever of the two was made first.
SystemClock& systemClock() {
  static SystemClock* const clock = new SystemClock;
  return *clock;
}

Clock& processClock() {
  Clock* clock = installedClock.load();
  return clock ? *clock : systemClock();
}

void setProcessClock(Clock* clock) { installedClock = clock; }

std::uint32_t tickCount() { return processClock().now(); }

void sleepMs(std::uint32_t ms) {
  Waiter waiter;
  waitUntil(processClock(), waiter, ms, [] { return false; });
}

}  // namespace brevix::platform
