// The lock family behind one interface, and the scoped guard.
// CSyncCriticalSection and CSyncMutex are re-entrant for the owning thread:
// every successful lock needs its own unlock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/sync.h"
#include "platform/thread.h"

namespace brevix::comm {

class CSynchronized {
 public:
  virtual ~CSynchronized() = default;
  virtual std::int32_t Lock() = 0;
  virtual std::int32_t TryLock() = 0;  // never waits
  virtual std::int32_t LockFor(std::uint32_t milliseconds) = 0;
  virtual std::int32_t Unlock() = 0;
};

// Cannot wait with a limit: TryLock and LockFor answer 0 without trying.
class CSyncCriticalSection final : public CSynchronized {
 public:
  std::int32_t Lock() override;
  std::int32_t TryLock() override;
  std::int32_t LockFor(std::uint32_t milliseconds) override;
  std::int32_t Unlock() override;

 private:
  platform::CriticalSection section_;
};

// A mutex whose owner may die holding it: the next waiter then gets it,
// but the wait answers 0 (abandoned), so that waiter must still unlock.
class CSyncMutex final : public CSynchronized {
 public:
  CSyncMutex();
  ~CSyncMutex() override;
  CSyncMutex(const CSyncMutex&) = delete;
  CSyncMutex& operator=(const CSyncMutex&) = delete;

  std::int32_t Lock() override;
  std::int32_t TryLock() override;
  std::int32_t LockFor(std::uint32_t milliseconds) override;
  // 1 when released; 0 when the calling thread does not own it.
  std::int32_t Unlock() override;

 private:
  enum class Wait { forever, bounded };
  std::int32_t Acquire(Wait wait, std::uint32_t milliseconds);
  static void OnThreadExit(platform::ThreadId thread, void* self);

  std::mutex mutex_;
  std::condition_variable released_;
  platform::ThreadId owner_ = 0;
  std::uint32_t depth_ = 0;
  bool abandoned_ = false;
  std::uint64_t exitHook_ = 0;
};

// Locks nothing: every operation succeeds at once.
class CSyncPassThrough final : public CSynchronized {
 public:
  std::int32_t Lock() override { return 1; }
  std::int32_t TryLock() override { return 1; }
  std::int32_t LockFor(std::uint32_t) override { return 1; }
  std::int32_t Unlock() override { return 1; }
};

// Locks in its constructor (the result is not looked at) and unlocks in its
// destructor; destroy it on the thread that made it.
template <typename Lockable>
class CLock {
 public:
  explicit CLock(Lockable& object) : object_(object) { object_.Lock(); }
  virtual ~CLock() { object_.Unlock(); }
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

 private:
  Lockable& object_;
};

}  // namespace brevix::comm
