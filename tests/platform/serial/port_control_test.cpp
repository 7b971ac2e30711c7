// Settings and line control on a pseudo-terminal. A pty keeps speeds, stop
// bits and flow switches but forces 8 data bits without parity, and has no
// modem lines: those parts are covered without a device in
// line_settings_test.cpp.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/platform/serial/pseudo_terminal.h"

namespace brevix::platform::serial {
namespace {

using testing::kPatienceMs;
using testing::PtyPortTest;
using testing::waitForInput;

using PortControl = PtyPortTest;

TEST_F(PortControl, StateSetIsStateRead) {
  // The state is read first and then changed, so the fields this test does not care about go back
  // with values the port itself reported.
  DCB dcb{};
  ASSERT_EQ(port_->getCommState(dcb), Status::ok);
  EXPECT_EQ(dcb.DCBlength, 28u);
  EXPECT_EQ(dcb.fBinary, 1u);
  dcb.BaudRate = 921600;
  // The line can only hold 1.5 stop bits as 2. Reading ONE5STOPBITS back shows that the port
  // remembers the DCB it was given.
  dcb.StopBits = ONE5STOPBITS;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.fOutxCtsFlow = 1;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;  // a pty has no DTR: not an error here
  // Another field without a termios counterpart, answered from what the port remembers.
  dcb.XonLim = 100;
  ASSERT_EQ(port_->setCommState(dcb), Status::ok);
  DCB back{};
  ASSERT_EQ(port_->getCommState(back), Status::ok);
  EXPECT_EQ(back.BaudRate, 921600u);
  EXPECT_EQ(back.StopBits, ONE5STOPBITS);
  EXPECT_EQ(back.fOutX, 1u);
  EXPECT_EQ(back.fInX, 1u);
  EXPECT_EQ(back.fOutxCtsFlow, 1u);
  EXPECT_EQ(back.fDtrControl, DTR_CONTROL_DISABLE);
  EXPECT_EQ(back.XonLim, 100);
}

TEST_F(PortControl, RefusedStateChangesNothing) {
  DCB before{};
  ASSERT_EQ(port_->getCommState(before), Status::ok);
  DCB bad = before;
  // This rate is valid on its own, so if the port applied the DCB in part before refusing the byte
  // size, the new speed would show in the final comparison.
  bad.BaudRate = 115200;
  bad.ByteSize = 9;
  EXPECT_EQ(port_->setCommState(bad), Status::invalidArgument);
  // With the byte size put right, only the baud rate is left to refuse, and the status changes
  // from invalidArgument to unsupported.
  bad.ByteSize = 8;
  bad.BaudRate = 14400;
  EXPECT_EQ(port_->setCommState(bad), Status::unsupported);
  DCB after{};
  ASSERT_EQ(port_->getCommState(after), Status::ok);
  // Both structs start zeroed, so the comparison can cover them whole, including fields no check
  // names.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(PortControl, TimeoutsAndQueueSizesAreKept) {
  COMMTIMEOUTS timeouts{};
  ASSERT_EQ(port_->getCommTimeouts(timeouts), Status::ok);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  // The order is read interval, read multiplier, read constant, write multiplier, write constant.
  // Interval and multiplier at MAXDWORD with a smaller constant is a valid special case: a read
  // waits up to 100 ms for the first bytes.
  const COMMTIMEOUTS wanted{MAXDWORD, MAXDWORD, 100, 5000, 100};
  ASSERT_EQ(port_->setCommTimeouts(wanted), Status::ok);
  ASSERT_EQ(port_->getCommTimeouts(timeouts), Status::ok);
  EXPECT_EQ(std::memcmp(&timeouts, &wanted, sizeof timeouts), 0);
  // The same special case with the constant at MAXDWORD too has no meaning and is refused. The
  // constant of 100 set before must survive.
  EXPECT_EQ(port_->setCommTimeouts({MAXDWORD, MAXDWORD, MAXDWORD, 0, 0}), Status::invalidArgument);
  ASSERT_EQ(port_->getCommTimeouts(timeouts), Status::ok);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 100u);

  // Before setupComm no output queue size has been asked for, so it reads 0. Afterwards the
  // requested sizes are reported as given.
  EXPECT_EQ(port_->outQueueSize(), 0u);
  ASSERT_EQ(port_->setupComm(4096, 128), Status::ok);
  EXPECT_EQ(port_->inQueueSize(), 4096u);
  EXPECT_EQ(port_->outQueueSize(), 128u);
}

TEST_F(PortControl, EscapeFunctions) {
  // A pty has no modem lines: reported, and the port goes on working.
  for (std::uint32_t code : {SETDTR, CLRDTR, SETRTS, CLRRTS}) {
    EXPECT_EQ(port_->escapeCommFunction(code), Status::unsupported) << code;
  }
  // RESETDEV is a known code the port cannot carry out, hence unsupported. 0 and 10 lie just
  // outside the codes 1 to 9 and are invalid arguments.
  EXPECT_EQ(port_->escapeCommFunction(RESETDEV), Status::unsupported);
  EXPECT_EQ(port_->escapeCommFunction(0), Status::invalidArgument);
  EXPECT_EQ(port_->escapeCommFunction(10), Status::invalidArgument);
  EXPECT_EQ(port_->escapeCommFunction(SETBREAK), Status::ok);
  EXPECT_EQ(port_->escapeCommFunction(CLRBREAK), Status::ok);
  EXPECT_EQ(port_->setCommBreak(), Status::ok);
  EXPECT_EQ(port_->clearCommBreak(), Status::ok);
  EXPECT_EQ(port_->write("ok", 2, kPatienceMs).count, 2u);
  EXPECT_EQ(pty_.receive(2), "ok");
}

TEST_F(PortControl, SetXoffHoldsOutputUntilSetXon) {
  ASSERT_EQ(port_->escapeCommFunction(SETXOFF), Status::ok);
  // With output held, the write is accepted but stays pending. All 4 bytes must still count in
  // cbOutQue and none may reach the other end.
  const Transfer started = port_->startWrite("held", 4);
  ASSERT_EQ(started.status, Status::pending);
  EXPECT_EQ(pty_.receiveAvailable(), "");
  COMSTAT status{};
  ASSERT_EQ(port_->clearCommError(nullptr, &status), Status::ok);
  EXPECT_EQ(status.cbOutQue, 4u);
  ASSERT_EQ(port_->escapeCommFunction(SETXON), Status::ok);
  // Once SETXON lifts the hold, the write started earlier completes. It is not started again.
  const Transfer done = port_->transferResult(Direction::write, kPatienceMs);
  EXPECT_EQ(done.status, Status::ok);
  EXPECT_EQ(done.count, 4u);
  EXPECT_EQ(pty_.receive(4), "held");
}

TEST_F(PortControl, TransmitCommCharSendsOneByte) {
  ASSERT_EQ(port_->transmitCommChar('\x7E'), Status::ok);
  EXPECT_EQ(pty_.receive(1), "\x7E");
}

TEST_F(PortControl, QueueCountsAndPurges) {
  ASSERT_TRUE(pty_.send("1234567"));
  ASSERT_TRUE(waitForInput(*port_, 7));
  // The outputs start with all bits set, so the zeros checked below must have been written by the
  // call.
  std::uint32_t errors = 0xFFFFFFFF;
  COMSTAT status{0xFFFFFFFF, 0, 0xFFFFFFFF};
  ASSERT_EQ(port_->clearCommError(&errors, &status), Status::ok);
  EXPECT_EQ(errors, 0u);  // a pty counts no line errors
  EXPECT_EQ(status.flags, 0u);
  EXPECT_EQ(status.cbInQue, 7u);
  EXPECT_EQ(status.cbOutQue, 0u);
  // The four PURGE flags together make 0x0F, so 0x10 is the first bit outside them.
  EXPECT_EQ(port_->purgeComm(0x10), Status::invalidArgument);
  ASSERT_EQ(port_->purgeComm(PURGE_RXABORT | PURGE_RXCLEAR), Status::ok);
  ASSERT_EQ(port_->clearCommError(nullptr, &status), Status::ok);
  EXPECT_EQ(status.cbInQue, 0u);
  // Fresh bytes after the purge are the only ones read.
  ASSERT_TRUE(pty_.send("89"));
  ASSERT_TRUE(waitForInput(*port_, 2));
  char buffer[8] = {};
  // These time-outs make a read return at once with what has arrived. Without them the request for
  // 8 bytes would wait for 6 more that are not coming.
  ASSERT_EQ(port_->setCommTimeouts({MAXDWORD, 0, 0, 0, 0}), Status::ok);
  const Transfer got = port_->read(buffer, sizeof buffer, kPatienceMs);
  EXPECT_EQ(got.status, Status::ok);
  EXPECT_EQ(std::string(buffer, got.count), "89");
}

}  // namespace
}  // namespace brevix::platform::serial
