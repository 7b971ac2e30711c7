// The lock family: what each variant answers, re-entrance, waits with a
// limit, and a mutex whose owner ended while holding it.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "comm/core/sync.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace brevix::comm::test {
namespace {

// Runs `body` on another thread and waits for it (bounded).
template <typename Body>
void OnOtherThread(Body body) {
  // A failed ASSERT returns from this helper alone, so the calling test still runs its remaining
  // checks.
  platform::Thread thread = platform::Thread::start(body);
  ASSERT_TRUE(thread.running());
  ASSERT_TRUE(thread.join(10000));
}

TEST(CSyncCriticalSection, CannotWaitWithALimitAndDoesNotLockForIt) {
  CSyncCriticalSection section;
  // The section is free here, yet the answer is 0. For this variant 0 means the operation is not
  // offered, not that another thread owns the lock.
  EXPECT_EQ(section.TryLock(), 0);
  EXPECT_EQ(section.LockFor(1000), 0);
  std::atomic<int> otherLocked{0};
  // The check needs a second thread, because a re-entrant lock would let this thread in even if a
  // failed try had kept it.
  OnOtherThread([&] {
    otherLocked = section.Lock();
    section.Unlock();
  });
  EXPECT_EQ(otherLocked, 1);  // the failed tries left it free
}

TEST(CSyncCriticalSection, AGuardOnASectionTheThreadHoldsDoesNotBlock) {
  CSyncCriticalSection section;
  EXPECT_EQ(section.Lock(), 1);
  {
    // The guards raise this thread's holds from one to three, and leaving the block brings them
    // back to one. That last hold belongs to the plain Lock above and is what the next Unlock
    // gives back.
    CLock<CSynchronized> again(section);
    CLock<CSynchronized> andAgain(section);
  }
  EXPECT_EQ(section.Unlock(), 1);
  std::atomic<int> otherLocked{0};
  OnOtherThread([&] {
    otherLocked = section.Lock();
    section.Unlock();
  });
  EXPECT_EQ(otherLocked, 1);  // every lock had its unlock
}

TEST(CSyncMutex, TryLockAnswersWhetherAnotherThreadOwnsIt) {
  CSyncMutex mutex;
  // The first event proves the owner has the mutex before the tries begin, and the second keeps it
  // held until they are done.
  platform::Event locked(platform::EventReset::manual), release(platform::EventReset::manual);
  platform::Thread owner = platform::Thread::start([&] {
    mutex.Lock();
    locked.set();
    release.wait(10000);
    mutex.Unlock();
  });
  ASSERT_TRUE(locked.wait(10000));
  EXPECT_EQ(mutex.TryLock(), 0);
  EXPECT_EQ(mutex.LockFor(50), 0);
  EXPECT_EQ(mutex.Unlock(), 0);  // not ours to release
  release.set();
  ASSERT_TRUE(owner.join(10000));
  EXPECT_EQ(mutex.TryLock(), 1);
  EXPECT_EQ(mutex.Unlock(), 1);
}

TEST(CSyncMutex, IsReentrantForItsOwner) {
  CSyncMutex mutex;
  EXPECT_EQ(mutex.Lock(), 1);
  EXPECT_EQ(mutex.TryLock(), 1);
  // Third hold by the same thread, with no time to wait. Two unlocks therefore leave one hold, and
  // a fourth unlock finds none and answers 0.
  EXPECT_EQ(mutex.LockFor(0), 1);
  EXPECT_EQ(mutex.Unlock(), 1);
  EXPECT_EQ(mutex.Unlock(), 1);
  std::atomic<int> tried{-1};
  OnOtherThread([&] { tried = mutex.TryLock(); });
  EXPECT_EQ(tried, 0);  // still held once
  EXPECT_EQ(mutex.Unlock(), 1);
  EXPECT_EQ(mutex.Unlock(), 0);
  OnOtherThread([&] {
    tried = mutex.TryLock();
    mutex.Unlock();
  });
  EXPECT_EQ(tried, 1);
}

TEST(CSyncMutex, AWaiterTakesOverAnAbandonedMutexButIsToldSo) {
  CSyncMutex mutex;
  OnOtherThread([&] { EXPECT_EQ(mutex.Lock(), 1); });  // ends holding it
  // The answer is 0, as after a timeout, although the mutex now belongs to this thread. Only the
  // successful Unlock tells the two apart.
  EXPECT_EQ(mutex.LockFor(5000), 0);
  EXPECT_EQ(mutex.Unlock(), 1);  // ownership came with the wait
  EXPECT_EQ(mutex.TryLock(), 1);
  EXPECT_EQ(mutex.Unlock(), 1);
}

TEST(CSyncPassThrough, EveryOperationSucceedsOnAnyNumberOfThreads) {
  CSyncPassThrough none;
  EXPECT_EQ(none.Lock(), 1);
  std::atomic<int> other{0};
  // Four answers of 1 add up to 4 while the main thread's Lock is still outstanding.
  OnOtherThread([&] { other = none.Lock() + none.TryLock() + none.LockFor(10) + none.Unlock(); });
  EXPECT_EQ(other, 4);
  EXPECT_EQ(none.TryLock(), 1);
  EXPECT_EQ(none.LockFor(1), 1);
  EXPECT_EQ(none.Unlock(), 1);
}

TEST(CLock, UnlocksWhenItGoes) {
  CSyncMutex mutex;
  {
    CLock<CSynchronized> guard(mutex);
    std::atomic<int> tried{-1};
    // Tried from another thread, since the guard's own thread would succeed by re-entrance.
    OnOtherThread([&] { tried = mutex.TryLock(); });
    EXPECT_EQ(tried, 0);
  }
  std::atomic<int> tried{-1};
  OnOtherThread([&] {
    tried = mutex.TryLock();
    mutex.Unlock();
  });
  EXPECT_EQ(tried, 1);
}

}  // namespace
}  // namespace brevix::comm::test
