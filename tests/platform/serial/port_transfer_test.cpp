// Reads and writes through a pseudo-terminal: the time-out rules, started
// transfers that move on later, cancellation from another thread and a
// device that vanishes mid-transfer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/serial/pseudo_terminal.h"

namespace brevix::platform::serial {
namespace {

using testing::currentThreadId;
using testing::kForeverMs;
using testing::kPatienceMs;
using testing::PtyPortTest;
using testing::waitForInput;
using testing::waitUntilSleeping;

// MAXDWORD has a special meaning in COMMTIMEOUTS. As the read interval with both read totals zero
// it makes a read return at once; as interval and multiplier with a smaller constant it makes a
// read return on the first bytes.
constexpr std::uint32_t M = MAXDWORD;

class PortTransfer : public PtyPortTest {
 protected:
  void useTimeouts(const COMMTIMEOUTS& timeouts) {
    // An ASSERT in a helper returns from the helper only; the failure is recorded but the calling
    // test runs on.
    ASSERT_EQ(port_->setCommTimeouts(timeouts), Status::ok);
  }
  // Data the master does not read: enough to fill the pty and more.
  static std::vector<char> pattern(std::size_t size) {
    std::vector<char> data(size);
    // The i / 251 term keeps the data from repeating every 256 bytes: index 0 gives 0, while index
    // 256 gives 1792 + 1, whose low byte is 1. A block that was lost, doubled or swapped thus
    // shows in the comparison.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
  }
  // Runs `wait` on another thread, lets it reach its wait, then `interrupt`.
  template <typename Wait, typename Interrupt>
  Transfer interruptedWait(Wait wait, Interrupt interrupt) {
    std::atomic<pid_t> waiter{0};
    // Written by the other thread and read only after join. The initial failed is no status a test
    // here waits for.
    Transfer result{Status::failed, 0};
    std::thread thread([&] {
      waiter = currentThreadId();
      result = wait();
    });
    while (waiter == 0) std::this_thread::yield();
    // The interrupt is meant to hit a thread already asleep in its wait. A failure is only
    // recorded, so that the thread is still interrupted and joined.
    EXPECT_TRUE(waitUntilSleeping(waiter));
    interrupt();
    thread.join();
    return result;
  }
  // A member and not a local variable, because a started read goes on writing here after startRead
  // has returned. The zeros matter to the test that checks for late writes.
  char buffer_[64] = {};
};

TEST_F(PortTransfer, WriteThenReadThroughTheOtherEnd) {
  const Transfer written = port_->write("hello", 5, kPatienceMs);
  EXPECT_EQ(written.status, Status::ok);
  EXPECT_EQ(written.count, 5u);
  EXPECT_EQ(pty_.receive(5), "hello");

  ASSERT_TRUE(pty_.send("world"));
  const Transfer read = port_->read(buffer_, 5, kPatienceMs);  // no time-outs: all five
  EXPECT_EQ(read.status, Status::ok);
  EXPECT_EQ(std::string(buffer_, read.count), "world");
}

TEST_F(PortTransfer, ReturnAtOnceGivesWhatHasArrived) {
  useTimeouts({M, 0, 0, 0, 0});
  // With nothing there, the read is complete at the start, with ok and a count of 0 rather than
  // pending.
  const Transfer nothing = port_->startRead(buffer_, 10);
  EXPECT_EQ(nothing.status, Status::ok);
  EXPECT_EQ(nothing.count, 0u);
  ASSERT_TRUE(pty_.send("abc"));
  // Since the read does not wait, all three bytes have to be there before it starts.
  ASSERT_TRUE(waitForInput(*port_, 3));
  const Transfer some = port_->startRead(buffer_, 10);
  EXPECT_EQ(some.status, Status::ok);
  EXPECT_EQ(std::string(buffer_, some.count), "abc");
}

// A read that needs fewer bytes than have come takes them all from the
// device; the rest stays the input queue's, for every call that looks at
// it, until it is read or purged.
TEST_F(PortTransfer, BytesReadAheadStayInTheInputQueue) {
  ASSERT_TRUE(pty_.send("0123456789"));
  ASSERT_TRUE(waitForInput(*port_, 10));
  // All 10 bytes have arrived and 3 are asked for. The other 7 are held by the port itself and
  // must still appear in cbInQue.
  ASSERT_EQ(port_->read(buffer_, 3, kPatienceMs).count, 3u);
  EXPECT_EQ(std::string(buffer_, 3), "012");
  COMSTAT status{};
  ASSERT_EQ(port_->clearCommError(nullptr, &status), Status::ok);
  EXPECT_EQ(status.cbInQue, 7u);
  ASSERT_EQ(port_->setCommMask(EV_RXCHAR), Status::ok);
  std::uint32_t events = 0;
  // The bound is 0 and the bytes came before the mask was set, so the event can only be due to
  // what the port already holds.
  EXPECT_EQ(port_->waitCommEvent(events, 0), Status::ok);
  EXPECT_EQ(events, EV_RXCHAR);
  // In order, ahead of what comes later.
  ASSERT_TRUE(pty_.send("ab"));
  ASSERT_TRUE(waitForInput(*port_, 2));  // the device's own count
  // 7 bytes held by the port plus 2 new ones from the device make up the 9, so a single read has
  // to draw on both.
  ASSERT_EQ(port_->read(buffer_, 9, kPatienceMs).count, 9u);
  EXPECT_EQ(std::string(buffer_, 9), "3456789ab");

  ASSERT_TRUE(pty_.send("xyz"));
  ASSERT_TRUE(waitForInput(*port_, 3));
  ASSERT_EQ(port_->read(buffer_, 1, kPatienceMs).count, 1u);
  // After one byte of xyz is read, y and z no longer sit in the device. The purge has to drop the
  // port's own bytes as well as flush the device.
  ASSERT_EQ(port_->purgeComm(PURGE_RXCLEAR), Status::ok);
  ASSERT_EQ(port_->clearCommError(nullptr, &status), Status::ok);
  EXPECT_EQ(status.cbInQue, 0u);
  useTimeouts({M, 0, 0, 0, 0});
  EXPECT_EQ(port_->startRead(buffer_, 10).count, 0u);
}

TEST_F(PortTransfer, TotalAndIntervalTimeoutsEndShortReads) {
  // Only 3 of 10 bytes ever come: each rule alone must end the read.
  const COMMTIMEOUTS rules[] = {
      {0, 0, 20, 0, 0},  // total constant
      {0, 2, 0, 0, 0},   // total multiplier
      {20, 0, 0, 0, 0},  // interval after the first byte
  };
  // The rules are all set to about 20 ms: the multiplier of 2 ms times 10 requested bytes comes to
  // the same as the constant of 20.
  for (const COMMTIMEOUTS& rule : rules) {
    useTimeouts(rule);
    ASSERT_TRUE(pty_.send("abc"));
    ASSERT_TRUE(waitForInput(*port_, 3));
    // The call's own bound is far away, so only the rule under test can end the read. Running into
    // a time-out rule is a normal end: the status is ok with a short count.
    const Transfer got = port_->read(buffer_, 10, kForeverMs);
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(std::string(buffer_, got.count), "abc");
  }
}

TEST_F(PortTransfer, AnyByteCaseReturnsOnArrivalLongBeforeItsConstant) {
  useTimeouts({M, M, kForeverMs, 0, 0});
  const Transfer started = port_->startRead(buffer_, 10);
  // Nothing has arrived, so the read is pending. The constant is as long as kForeverMs, so only
  // arriving bytes can end it within kPatienceMs.
  ASSERT_EQ(started.status, Status::pending);
  ASSERT_TRUE(pty_.send("xy"));
  const Transfer got = port_->transferResult(Direction::read, kPatienceMs);
  EXPECT_EQ(got.status, Status::ok);
  // The read may end on x before y has come, so 1 and 2 are both right, and the next check
  // compares only as much as was counted.
  EXPECT_GE(got.count, 1u);
  EXPECT_EQ(std::string(buffer_, got.count), std::string("xy", got.count));

  useTimeouts({M, M, 20, 0, 0});
  pty_.receiveAvailable();
  // If the read above ended on x alone, y is still waiting and would end the next read early.
  ASSERT_EQ(port_->purgeComm(PURGE_RXCLEAR), Status::ok);
  // With no byte at all the 20 ms constant ends the read, which is ok with a count of 0.
  const Transfer none = port_->read(buffer_, 10, kForeverMs);
  EXPECT_EQ(none.status, Status::ok);
  EXPECT_EQ(none.count, 0u);
}

TEST_F(PortTransfer, WithoutTimeoutsAReadWaitsForEveryByte) {
  const Transfer started = port_->startRead(buffer_, 4);
  ASSERT_EQ(started.status, Status::pending);
  // Only one read can be under way, even when the second has a separate part of the buffer.
  EXPECT_EQ(port_->startRead(buffer_ + 10, 4).status, Status::busy);
  ASSERT_TRUE(pty_.send("ab"));
  // The 50 ms limit only this wait. incomplete leaves the read running with its two bytes, and the
  // next wait finishes it with cd.
  EXPECT_EQ(port_->transferResult(Direction::read, 50).status, Status::incomplete);
  ASSERT_TRUE(pty_.send("cd"));
  const Transfer got = port_->transferResult(Direction::read, kPatienceMs);
  EXPECT_EQ(got.status, Status::ok);
  EXPECT_EQ(std::string(buffer_, got.count), "abcd");
  // The result stays until the next start.
  EXPECT_EQ(port_->transferResult(Direction::read, 0).count, 4u);
}

TEST_F(PortTransfer, BlockingReadEndsAtItsBoundAndStopsTouchingTheBuffer) {
  // Here 20 is the bound of the call and not a time-out rule of the port, so the status is
  // timedOut. Unlike an incomplete transferResult, it also ends the read.
  const Transfer got = port_->read(buffer_, 4, 20);
  EXPECT_EQ(got.status, Status::timedOut);
  ASSERT_TRUE(pty_.send("late"));
  ASSERT_TRUE(waitForInput(*port_, 4));
  // Once read has returned, the caller may reuse or free the buffer, so bytes arriving later must
  // stay in the input queue.
  EXPECT_EQ(std::string(buffer_, 4), std::string(4, '\0'));
}

TEST_F(PortTransfer, StartedWriteCountsInTheOutputQueueAndDeliversEverything) {
  // 1 << 20 is 1048576 bytes, far more than a pseudo-terminal takes while nobody reads, so the
  // write is still pending when startWrite returns.
  const std::vector<char> data = pattern(1 << 20);
  const Transfer started = port_->startWrite(data.data(), static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(started.status, Status::pending);
  COMSTAT status{};
  ASSERT_EQ(port_->clearCommError(nullptr, &status), Status::ok);
  EXPECT_GT(status.cbOutQue, 0u);
  // The queue cannot hold more than what startWrite left over: if it had passed on 4096 bytes at
  // once, at most 1044480 could remain. It may hold less, as clearCommError moves the write on
  // itself.
  EXPECT_LE(status.cbOutQue, data.size() - started.count);

  // Queue status calls alone move the rest on while the other end drains,
  // and the queue reads empty only once every byte has left.
  std::string received;
  // The deadline keeps a write that has stalled from looping forever; the check after the loop
  // then reports it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  do {
    received += pty_.receiveAvailable();
    ASSERT_EQ(port_->clearCommError(nullptr, &status), Status::ok);
  } while (status.cbOutQue > 0 && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(status.cbOutQue, 0u);
  // An empty queue means the port has handed over every byte, not that the master has read them.
  // What is still inside the pseudo-terminal is collected here.
  received += pty_.receive(data.size() - received.size());
  // A wait of 0 is enough, because the status calls have already finished the write.
  const Transfer done = port_->transferResult(Direction::write, 0);
  EXPECT_EQ(done.status, Status::ok);
  EXPECT_EQ(done.count, data.size());
  ASSERT_EQ(received.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), received.begin()));
}

TEST_F(PortTransfer, AwaitedWriteMovesOnWhileTheOtherEndReads) {
  const std::vector<char> data = pattern(1 << 20);
  const Transfer started = port_->startWrite(data.data(), static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(started.status, Status::pending);
  std::string received;
  // The other end must be drained at the same time, or the write would stall once the
  // pseudo-terminal is full. `received` belongs to this thread until the join.
  std::thread reader([&] { received = pty_.receive(data.size()); });
  const Transfer done = port_->transferResult(Direction::write, kPatienceMs);
  // Joined before the ASSERT below, which could otherwise leave the test with the thread still
  // joinable.
  reader.join();
  EXPECT_EQ(done.status, Status::ok);
  EXPECT_EQ(done.count, data.size());
  ASSERT_EQ(received.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), received.begin()));
}

TEST_F(PortTransfer, WriteTotalTimeoutEndsWithAShortCount) {
  // Only the constant for writes is set: 20 ms for the whole write, whatever its size.
  useTimeouts({0, 0, 0, 0, 20});
  const std::vector<char> data = pattern(1 << 20);
  const Transfer got = port_->write(data.data(), static_cast<std::uint32_t>(data.size()), kForeverMs);
  // As with reads, the time-out rule ends the write with ok, so callers must compare the count to
  // learn that bytes are missing.
  EXPECT_EQ(got.status, Status::ok);
  EXPECT_GT(got.count, 0u);
  EXPECT_LT(got.count, data.size());
  COMSTAT status{};
  ASSERT_EQ(port_->clearCommError(nullptr, &status), Status::ok);
  EXPECT_EQ(status.cbOutQue, 0u);  // the rest is no longer queued
}

TEST_F(PortTransfer, AbortPurgesEndStartedTransfers) {
  const std::vector<char> data = pattern(1 << 20);
  ASSERT_EQ(port_->startWrite(data.data(), static_cast<std::uint32_t>(data.size())).status,
            Status::pending);
  ASSERT_EQ(port_->startRead(buffer_, 4).status, Status::pending);
  // Aborting one direction must leave the other alone: the write is cancelled while the read,
  // checked below, is still incomplete.
  ASSERT_EQ(port_->purgeComm(PURGE_TXABORT), Status::ok);
  const Transfer write = port_->transferResult(Direction::write, 0);
  EXPECT_EQ(write.status, Status::cancelled);
  EXPECT_LT(write.count, data.size());
  EXPECT_EQ(port_->transferResult(Direction::read, 0).status, Status::incomplete);
  ASSERT_EQ(port_->purgeComm(PURGE_RXABORT), Status::ok);
  EXPECT_EQ(port_->transferResult(Direction::read, 0).status, Status::cancelled);
  // The write's result has been fetched once and the read aborted since, but it still answers
  // cancelled, as no new write was started.
  EXPECT_EQ(port_->transferResult(Direction::write, 0).status, Status::cancelled);
}

TEST_F(PortTransfer, CancelFromAnotherThreadEndsAWaitingTransfer) {
  const std::vector<char> data = pattern(1 << 20);
  for (Direction direction : {Direction::read, Direction::write}) {
    // The read stays pending because nothing is sent, and the write because nobody drains the
    // other end.
    const Transfer started = direction == Direction::read
                                 ? port_->startRead(buffer_, 4)
                                 : port_->startWrite(data.data(), static_cast<std::uint32_t>(data.size()));
    ASSERT_EQ(started.status, Status::pending);
    const Transfer result = interruptedWait(
        [&] { return port_->transferResult(direction, kForeverMs); },
        [&] { EXPECT_EQ(port_->cancelIo(), Status::ok); });
    EXPECT_EQ(result.status, Status::cancelled);
  }
  // The port is still good afterwards.
  pty_.receiveAvailable();
  ASSERT_TRUE(pty_.send("ok"));
  // The read is an argument of the string constructor, so the buffer is filled before the string
  // copies from it.
  EXPECT_EQ(std::string(buffer_, port_->read(buffer_, 2, kPatienceMs).count), "ok");
}

TEST_F(PortTransfer, CancelEndsABlockingRead) {
  const Transfer result = interruptedWait([&] { return port_->read(buffer_, 4, kForeverMs); },
                                          [&] { port_->cancelIo(); });
  // The blocking call reports cancelled too, and not the timedOut it gives when its bound runs
  // out.
  EXPECT_EQ(result.status, Status::cancelled);
}

TEST_F(PortTransfer, CloseFromAnotherThreadEndsAWaitingRead) {
  ASSERT_EQ(port_->startRead(buffer_, 4).status, Status::pending);
  const Transfer result = interruptedWait(
      [&] { return port_->transferResult(Direction::read, kForeverMs); }, [&] { port_->close(); });
  // The waiting thread is still inside the port when close() is called. Its transfer ends as
  // cancelled, and only calls made afterwards answer closed.
  EXPECT_EQ(result.status, Status::cancelled);
  EXPECT_EQ(port_->startRead(buffer_, 4).status, Status::closed);
}

TEST_F(PortTransfer, OtherEndClosedMidReadEndsWithAnError) {
  ASSERT_TRUE(pty_.send("ab"));
  // Without time-outs the read needs all 10 bytes, so the two already sent leave it pending.
  ASSERT_EQ(port_->startRead(buffer_, 10).status, Status::pending);
  const Transfer result = interruptedWait(
      [&] { return port_->transferResult(Direction::read, kForeverMs); }, [&] { pty_.closeMaster(); });
  EXPECT_EQ(result.status, Status::disconnected);
  // The count is valid even with an error status: the bytes that came before the hang-up are in
  // the buffer.
  EXPECT_EQ(std::string(buffer_, result.count), "ab");
}

TEST_F(PortTransfer, OtherEndGoneFailsNewTransfersAtOnce) {
  pty_.closeMaster();
  // The bound is kForeverMs on purpose: a hang-up that went unnoticed would show as a hanging test
  // and not pass as a time-out.
  EXPECT_EQ(port_->read(buffer_, 4, kForeverMs).status, Status::disconnected);
  EXPECT_EQ(port_->write("x", 1, kForeverMs).status, Status::disconnected);
  EXPECT_EQ(port_->clearCommError(nullptr, nullptr), Status::disconnected);
  // With nothing to read, these time-outs would normally give ok and 0 bytes. The lost device must
  // be reported instead, or a polling caller would not notice it.
  useTimeouts({M, 0, 0, 0, 0});
  EXPECT_EQ(port_->startRead(buffer_, 4).status, Status::disconnected);
}

TEST_F(PortTransfer, OtherEndClosedMidWriteEndsWithAnError) {
  const std::vector<char> data = pattern(1 << 20);
  ASSERT_EQ(port_->startWrite(data.data(), static_cast<std::uint32_t>(data.size())).status,
            Status::pending);
  // Nobody reads, so the write waits for room that will not come. Closing the other end has to
  // wake it with an error.
  const Transfer result = interruptedWait(
      [&] { return port_->transferResult(Direction::write, kForeverMs); }, [&] { pty_.closeMaster(); });
  EXPECT_EQ(result.status, Status::disconnected);
}

}  // namespace
}  // namespace brevix::platform::serial
