// Event masks and the bounded event wait.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/platform/serial/pseudo_terminal.h"

namespace brevix::platform::serial {
namespace {

using testing::currentThreadId;
using testing::kForeverMs;
using testing::kPatienceMs;
using testing::PtyPortTest;
using testing::waitUntilSleeping;

class PortEvents : public PtyPortTest {
 protected:
  // Waits on another thread, lets it reach its wait, then `interrupt`.
  template <typename Interrupt>
  Status interruptedWait(std::uint32_t& events, Interrupt interrupt) {
    // Zero means the thread has not started yet. The id is atomic because the test thread spins on
    // it while the waiter writes it.
    std::atomic<pid_t> waiter{0};
    // A plain variable is enough: the waiter writes it, and it is read only after join, which
    // orders the two.
    Status status = Status::failed;
    std::thread thread([&] {
      waiter = currentThreadId();
      status = port_->waitCommEvent(events, kForeverMs);
    });
    while (waiter == 0) std::this_thread::yield();
    // An interrupt sent before the wait has begun would exercise a different path. This is an
    // EXPECT because leaving early would destroy a std::thread that is still joinable, which
    // terminates the program.
    EXPECT_TRUE(waitUntilSleeping(waiter));
    // The interrupt has to end the wait, or the join below is stuck for as long as kForeverMs
    // allows.
    interrupt();
    thread.join();
    return status;
  }
};

TEST_F(PortEvents, MaskIsKeptAndChecked) {
  std::uint32_t mask = 0xFFFF;
  ASSERT_EQ(port_->getCommMask(mask), Status::ok);
  EXPECT_EQ(mask, 0u);
  std::uint32_t events = 0;
  // A new port has an empty mask, and waiting on it is refused, as no event could end the wait.
  EXPECT_EQ(port_->waitCommEvent(events, 0), Status::invalidArgument);
  // 0x2000 is the bit just above the highest EV_ flag.
  EXPECT_EQ(port_->setCommMask(0x2000), Status::invalidArgument);
  ASSERT_EQ(port_->setCommMask(EV_RXCHAR | EV_ERR), Status::ok);
  ASSERT_EQ(port_->getCommMask(mask), Status::ok);
  EXPECT_EQ(mask, EV_RXCHAR | EV_ERR);
}

TEST_F(PortEvents, ReceivedBytesEndTheWait) {
  ASSERT_EQ(port_->setCommMask(EV_RXCHAR), Status::ok);
  std::uint32_t events = 0xFFFF;
  EXPECT_EQ(port_->waitCommEvent(events, 20), Status::timedOut);
  // A wait that times out also writes its output: the 0xFFFF from above must be gone.
  EXPECT_EQ(events, 0u);
  ASSERT_TRUE(pty_.send("z"));
  ASSERT_EQ(port_->waitCommEvent(events, kPatienceMs), Status::ok);
  EXPECT_EQ(events, EV_RXCHAR);
}

TEST_F(PortEvents, EmptyOutputQueueIsReported) {
  ASSERT_EQ(port_->setCommMask(EV_TXEMPTY | EV_RXCHAR), Status::ok);
  std::uint32_t events = 0;
  // Nothing has been written yet, so an output queue that is already empty is enough to end the
  // wait.
  ASSERT_EQ(port_->waitCommEvent(events, kPatienceMs), Status::ok);
  EXPECT_EQ(events, EV_TXEMPTY);
  // Output held back by XOFF is not empty.
  ASSERT_EQ(port_->escapeCommFunction(SETXOFF), Status::ok);
  ASSERT_EQ(port_->startWrite("held", 4).status, Status::pending);
  ASSERT_EQ(port_->setCommMask(EV_TXEMPTY), Status::ok);
  EXPECT_EQ(port_->waitCommEvent(events, 20), Status::timedOut);
  ASSERT_EQ(port_->escapeCommFunction(SETXON), Status::ok);
  ASSERT_EQ(port_->waitCommEvent(events, kPatienceMs), Status::ok);
  EXPECT_EQ(events, EV_TXEMPTY);
  EXPECT_EQ(pty_.receive(4), "held");
}

TEST_F(PortEvents, NewMaskFromAnotherThreadEndsTheWaitWithNoEvents) {
  ASSERT_EQ(port_->setCommMask(EV_RXCHAR), Status::ok);
  std::uint32_t events = 0xFFFF;
  // The new mask still contains EV_RXCHAR, yet setting it ends the wait. Callers therefore have to
  // expect ok with no events when the mask changes under them.
  const Status status = interruptedWait(events, [&] { port_->setCommMask(EV_RXCHAR | EV_BREAK); });
  EXPECT_EQ(status, Status::ok);
  EXPECT_EQ(events, 0u);
}

TEST_F(PortEvents, CancelAndHangUpEndTheWait) {
  ASSERT_EQ(port_->setCommMask(EV_RXCHAR), Status::ok);
  std::uint32_t events = 0;
  // The cancel comes first because the port must remain usable for the second wait, while closing
  // the master cannot be undone.
  EXPECT_EQ(interruptedWait(events, [&] { port_->cancelIo(); }), Status::cancelled);
  EXPECT_EQ(interruptedWait(events, [&] { pty_.closeMaster(); }), Status::disconnected);
}

TEST_F(PortEvents, OneWaitAtATime) {
  ASSERT_EQ(port_->setCommMask(EV_RXCHAR), Status::ok);
  std::uint32_t events = 0;
  const Status first = interruptedWait(events, [&] {
    std::uint32_t other = 0;
    EXPECT_EQ(port_->waitCommEvent(other, 0), Status::busy);
    // The refused second wait must leave the first one intact, so a byte sent now still ends it
    // with EV_RXCHAR.
    pty_.send("!");
  });
  EXPECT_EQ(first, Status::ok);
  EXPECT_EQ(events, EV_RXCHAR);
}

}  // namespace
}  // namespace brevix::platform::serial
