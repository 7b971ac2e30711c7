/*
 * Implements two locks: one forwards to a platform critical section, the other builds an owned
 * mutex from a briefly held std::mutex, a condition variable and an owner id. All lock calls of
 * the second go through Acquire; its Unlock and the thread-exit hook free it and wake one waiter.
 */
#include "comm/core/sync.h"

#include <chrono>

namespace brevix::comm {

std::int32_t CSyncCriticalSection::Lock() {
  section_.lock();
  return 1;
}

std::int32_t CSyncCriticalSection::TryLock() { return 0; }

std::int32_t CSyncCriticalSection::LockFor(std::uint32_t) { return 0; }

std::int32_t CSyncCriticalSection::Unlock() {
  section_.unlock();
  return 1;
}

CSyncMutex::CSyncMutex() { exitHook_ = platform::addThreadExitHook(&CSyncMutex::OnThreadExit, this); }

CSyncMutex::~CSyncMutex() {
  if (exitHook_ != 0) platform::removeThreadExitHook(exitHook_);
}

std::int32_t CSyncMutex::Lock() { return Acquire(Wait::forever, 0); }

// With a bound of 0, wait_for tests the predicate and returns without blocking.
std::int32_t CSyncMutex::TryLock() { return Acquire(Wait::bounded, 0); }

std::int32_t CSyncMutex::LockFor(std::uint32_t milliseconds) {
  return Acquire(Wait::bounded, milliseconds);
}

std::int32_t CSyncMutex::Acquire(Wait wait, std::uint32_t milliseconds) {
  // Also arms the exit hook for this thread, so dying while owning is seen.
  const platform::ThreadId self = platform::currentThreadId();
  std::unique_lock guard(mutex_);
  if (owner_ == self) {
    // After three locks by one thread depth_ is 3, and only the third Unlock frees the mutex.
    ++depth_;
    return 1;
  }
  const auto isFree = [this] { return owner_ == 0; };
  if (wait == Wait::forever) {
    released_.wait(guard, isFree);
  } else if (!released_.wait_for(guard, std::chrono::milliseconds(milliseconds), isFree)) {
    return 0;
  }
  owner_ = self;
  depth_ = 1;
  // Taking over an abandoned mutex grants it but reports the wait as failed.
  if (abandoned_) {
    // Cleared by the first taker, so later locks answer 1 again.
    abandoned_ = false;
    return 0;
  }
  return 1;
}

std::int32_t CSyncMutex::Unlock() {
  const platform::ThreadId self = platform::currentThreadId();
  std::lock_guard guard(mutex_);
  if (owner_ != self || depth_ == 0) return 0;
  if (--depth_ == 0) {
    owner_ = 0;
    released_.notify_one();
  }
  return 1;
}

void CSyncMutex::OnThreadExit(platform::ThreadId thread, void* self) {
  auto* mutex = static_cast<CSyncMutex*>(self);
  std::lock_guard guard(mutex->mutex_);
  if (mutex->owner_ != thread) return;
  mutex->owner_ = 0;
  // Nested locks are dropped at once, since the exiting thread will not undo them.
  mutex->depth_ = 0;
  mutex->abandoned_ = true;
  mutex->released_.notify_one();
}

}  // namespace brevix::comm
