// The poll context of USB ICE channels: its values after construction, the
// result code, the request copy and the idle hand-shake with a poll thread.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "comm/core/comm_context.h"
#include "platform/thread.h"

namespace brevix::comm::test {
namespace {

// Checks the state that a channel and its poll thread share through CommContext. A new context
// counts as idle: stop is requested, completed is set and no bytes remain. BeginPoll clears both
// flags, the owner later requests a stop, and the thread answers with SetCompleted and then
// SignalIdle, which releases WaitIdle.
TEST(CommContext, StartsIdleAndStopped) {
  CommContext context;
  EXPECT_EQ(context.GetChannelNumber(), -1);
  EXPECT_EQ(context.GetStopRequested(), 1u);
  EXPECT_EQ(context.GetCompleted(), 1u);
  EXPECT_EQ(context.GetCursor(), 0u);
  EXPECT_EQ(context.GetRemaining(), 0u);
  EXPECT_EQ(context.GetOwner(), nullptr);
  context.SetWaitTimeout(0);
  EXPECT_TRUE(context.WaitIdle());
}

TEST(CommContext, ResultCodeTellsWhetherBytesRemain) {
  CommContext context;
  EXPECT_EQ(context.GetResultCode(), 5u);
  // The code is derived from the remaining count at each call: 4 while bytes remain, 5 at zero.
  context.SetRemaining(3);
  EXPECT_EQ(context.GetResultCode(), 4u);
  context.SetRemaining(0);
  EXPECT_EQ(context.GetResultCode(), 5u);
}

TEST(CommContext, RequestsAreCopiedInAndOut) {
  CommContext context;
  int target = 0;
  // The callback is only an address to compare and is not called.
  const PollRequest in{&target, 100, 7, reinterpret_cast<MISCCallback>(&MISCDelay), 0xBEEF, 20,
                       3000};
  EXPECT_TRUE(context.SetRequest(&in));
  PollRequest out{};
  EXPECT_TRUE(context.GetRequest(&out));
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  EXPECT_FALSE(context.SetRequest(nullptr));
  EXPECT_FALSE(context.GetRequest(nullptr));
}

TEST(CommContext, WaitIdleEndsWhenThePollThreadSignals) {
  CommContext context;
  ASSERT_TRUE(context.BeginPoll());
  EXPECT_EQ(context.GetStopRequested(), 0u);
  EXPECT_EQ(context.GetCompleted(), 0u);
  // A timeout of 0 turns the wait into a plain check.
  context.SetWaitTimeout(0);
  EXPECT_FALSE(context.WaitIdle());  // busy

  context.SetWaitTimeout(10000);
  platform::Thread poller = platform::Thread::start([&] {
    while (context.GetStopRequested() == 0) std::this_thread::yield();
    // Completed is set before the signal, so whoever wakes from WaitIdle already reads 1.
    context.SetCompleted(1);
    context.SignalIdle();
  });
  context.SetStopRequested(1);
  EXPECT_TRUE(context.WaitIdle());
  ASSERT_TRUE(poller.join(10000));
  EXPECT_EQ(context.GetCompleted(), 1u);
}

}  // namespace
}  // namespace brevix::comm::test
