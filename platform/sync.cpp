#include "platform/sync.h"

#include <algorithm>

namespace brevix::platform {

Event::Event(EventReset reset, bool initiallySet) : reset_(reset), set_(initiallySet) {}

Event::~Event() = default;

void Event::set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  // Every waiter re-checks; for an automatic event the first to consume wins.
  for (Waiter* waiter : waiters_) waiter->wake();
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::isSet() {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::tryConsume() {
  std::lock_guard lock(mutex_);
  if (!set_) return false;
  if (reset_ == EventReset::automatic) set_ = false;
  return true;
}

void Event::attach(Waiter* waiter) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(waiter);
}

void Event::detach(Waiter* waiter) {
  std::lock_guard lock(mutex_);
  auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
  if (it != waiters_.end()) waiters_.erase(it);
}

bool Event::wait(std::uint32_t timeoutMs) { return wait(timeoutMs, processClock()); }

bool Event::wait(std::uint32_t timeoutMs, Clock& clock) {
  Event* self = this;
  return waitAny(std::span<Event* const>(&self, 1), timeoutMs, clock) == 0;
}

int waitAny(std::span<Event* const> events, std::uint32_t timeoutMs) {
  return waitAny(events, timeoutMs, processClock());
}

int waitAny(std::span<Event* const> events, std::uint32_t timeoutMs, Clock& clock) {
  Waiter waiter;
  for (Event* event : events) event->attach(&waiter);
  int signalled = -1;
  waitUntil(clock, waiter, timeoutMs, [&] {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i]->tryConsume()) {
        signalled = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  for (Event* event : events) event->detach(&waiter);
  return signalled;
}

}  // namespace brevix::platform
