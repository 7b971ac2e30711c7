// Events and the re-entrant critical section.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/tick.h"

namespace brevix::platform {

enum class EventReset { manual, automatic };

// A manual-reset event stays set until reset; an automatic one is consumed
// by the one wait it releases. Waits are bounded and measured on a clock
// (the process clock unless given).
class Event {
 public:
  explicit Event(EventReset reset, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // Looks at the state without consuming it.
  bool isSet();

  // True when the event was (or became) set within `timeoutMs`.
  bool wait(std::uint32_t timeoutMs);
  bool wait(std::uint32_t timeoutMs, Clock& clock);

 private:
  friend int waitAny(std::span<Event* const>, std::uint32_t, Clock&);
  bool tryConsume();
  void attach(Waiter* waiter);
  void detach(Waiter* waiter);

  std::mutex mutex_;
  const EventReset reset_;
  bool set_;
  std::vector<Waiter*> waiters_;
};

// Waits until one of `events` is set: returns its index (an automatic one
// is consumed; the lowest index wins when several are set), or -1 when
// `timeoutMs` passed first.
int waitAny(std::span<Event* const> events, std::uint32_t timeoutMs);
int waitAny(std::span<Event* const> events, std::uint32_t timeoutMs, Clock& clock);

// Re-entrant for its owning thread: every lock needs its own unlock.
// Meets BasicLockable, so std::lock_guard and std::unique_lock work.
class CriticalSection {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace brevix::platform
