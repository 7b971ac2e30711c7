// The serial-only exports on an open COM channel: device control blocks,
// definitions in both text forms, purges, escape functions, event masks,
// queue status, single characters and the busy queue wait.
#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "comm/serial/serial_channel.h"
#include "platform/serial/build_dcb.h"
#include "platform/serial/constants.h"
#include "tests/comm/serial/serial_fixture.h"

namespace brevix::comm::test {
namespace {

namespace serial = platform::serial;

class SerialPortCalls : public PolledSerialTest {
 protected:
  void SetUp() override {
    PolledSerialTest::SetUp();
    handle_ = OpenCom3();
  }

  // `bytes` held in the output queue: output stopped, a polled write started.
  void HoldOutput(std::uint32_t bytes) {
    ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXOFF), 1);
    ASSERT_EQ(MISCPollWriteComm(handle_, held_, bytes, bytes, RecordingCallback(), kTag, 0, 50),
              1);
    Dispatch();
    ASSERT_EQ(OutputQueue(handle_), bytes);
  }

  std::int32_t handle_ = -1;
  char held_[32] = "held back";
};

MISCDcb Filled(unsigned char fill) {
  MISCDcb dcb;
  std::memset(&dcb, fill, sizeof dcb);
  return dcb;
}

TEST_F(SerialPortCalls, LineSettingsRoundTripAndABadOneChangesNothing) {
  MISCDcb dcb{};
  ASSERT_EQ(MISCGetCommState(handle_, &dcb), 1);
  // A pseudo-terminal keeps the rate and the stop bits, not parity or size.
  dcb.BaudRate = 19200;
  dcb.StopBits = serial::TWOSTOPBITS;
  ASSERT_EQ(MISCSetCommState(handle_, &dcb), 1);

  MISCDcb bad = dcb;
  bad.BaudRate = 9600;
  bad.ByteSize = 9;
  EXPECT_EQ(MISCSetCommState(handle_, &bad), 0);

  MISCDcb now{};
  ASSERT_EQ(MISCGetCommState(handle_, &now), 1);
  EXPECT_EQ(now.BaudRate, 19200u);
  EXPECT_EQ(now.StopBits, serial::TWOSTOPBITS);
}

// Each definition goes into a DCB of 0x00 bytes and one of 0xFF bytes: the
// channel must leave exactly what the parser leaves, and a refused
// definition must leave every byte as it was.
TEST_F(SerialPortCalls, DefinitionsInBothFormsAreAppliedWholeOrNotAtAll) {
  struct Case {
    const char* definition;
    bool accepted;
  };
  CSerialIceComm closed;  // needs no open port
  for (const Case& c : {Case{"baud=9600 parity=E data=7 stop=2", true},
                        Case{"COM3: 9600,e,7,2", true}, Case{"com3 96,n,8,1,x", true},
                        Case{"19200,o,8,1.5,p", true}, Case{"9600,q,8,1", false},
                        Case{"baud=9600 bogus=1", false}, Case{"9600,n,8,1,x,extra", false},
                        Case{"COM3:", false}, Case{"", false}, Case{" baud=9600", false},
                        Case{"COM3:  baud=9600", true}}) {
    for (unsigned char fill : {0x00, 0xFF}) {
      SCOPED_TRACE(std::string(c.definition) + (fill != 0 ? " over 0xFF" : " over 0x00"));
      MISCDcb expected = Filled(fill);
      if (c.accepted) {
        serial::DCB parsed{};
        std::memcpy(&parsed, &expected, sizeof parsed);
        ASSERT_TRUE(serial::buildCommDCB(c.definition, parsed));
        std::memcpy(&expected, &parsed, sizeof parsed);
      }
      MISCDcb viaExport = Filled(fill);
      EXPECT_EQ(MISCBuildCommDCB(handle_, c.definition, &viaExport), c.accepted ? 1 : 0);
      EXPECT_EQ(std::memcmp(&viaExport, &expected, sizeof expected), 0);
      MISCDcb viaClosed = Filled(fill);
      EXPECT_EQ(closed.BuildCommDCB(c.definition, &viaClosed), c.accepted ? 1 : 0);
      EXPECT_EQ(std::memcmp(&viaClosed, &expected, sizeof expected), 0);
    }
  }
  MISCDcb dcb = Filled(0);
  ASSERT_EQ(MISCBuildCommDCB(handle_, "COM3: 9600,e,7,2", &dcb), 1);
  EXPECT_EQ(dcb.DCBlength, 28u);
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.Parity, serial::EVENPARITY);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.StopBits, serial::TWOSTOPBITS);
  EXPECT_EQ(MISCBuildCommDCB(handle_, nullptr, &dcb), 0);
  EXPECT_EQ(MISCBuildCommDCB(handle_, "9600,n,8,1", nullptr), 0);
}

TEST_F(SerialPortCalls, FlushEmptiesTheNamedQueueOnly) {
  ASSERT_TRUE(pty_.Send("abcdef"));
  ASSERT_TRUE(WaitForInput(handle_, 6));
  HoldOutput(5);
  struct Case {
    std::uint32_t queue;
    std::int32_t result;
    std::uint32_t inputAfter, outputAfter;
  };
  for (const Case& c : {Case{2, 0, 6, 5}, Case{0xFFFFFFFFu, 0, 6, 5}, Case{1, 1, 0, 5},
                        Case{0, 1, 0, 0}}) {
    SCOPED_TRACE(c.queue);
    EXPECT_EQ(MISCFlushComm(handle_, c.queue), c.result);
    EXPECT_EQ(InputQueue(handle_), c.inputAfter);
    EXPECT_EQ(OutputQueue(handle_), c.outputAfter);
  }
}

TEST_F(SerialPortCalls, EscapeFunctionsAnswerWhatThePortCanDo) {
  struct Case {
    std::uint32_t function;
    std::int32_t result;
  };
  // A pseudo-terminal has no modem lines and cannot be reset.
  for (const Case& c : {Case{serial::SETXOFF, 1}, Case{serial::SETXON, 1}, Case{serial::SETRTS, 0},
                        Case{serial::CLRRTS, 0}, Case{serial::SETDTR, 0}, Case{serial::CLRDTR, 0},
                        Case{serial::RESETDEV, 0}, Case{serial::SETBREAK, 1},
                        Case{serial::CLRBREAK, 1}, Case{0, 0}, Case{10, 0}}) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(MISCEscapeCommFunction(handle_, c.function), c.result);
  }
  EXPECT_EQ(MISCSetCommBreak(handle_), 1);
  EXPECT_EQ(MISCClearCommBreak(handle_), 1);
  EXPECT_EQ(MISCEnableCommNotification(handle_, 1, 2, 3), 1);
}

TEST_F(SerialPortCalls, EventMaskIsKeptUntilTerminateClearsIt) {
  std::uint32_t mask = 0xDEAD;
  EXPECT_EQ(MISCGetCommEventMask(handle_, &mask), 1);
  EXPECT_EQ(mask, 0u);
  ASSERT_EQ(MISCSetCommEventMask(handle_, serial::EV_RXCHAR | serial::EV_ERR), 1);
  EXPECT_EQ(MISCSetCommEventMask(handle_, 0x8000), 0);  // no such event
  EXPECT_EQ(MISCGetCommEventMask(handle_, &mask), 1);
  EXPECT_EQ(mask, serial::EV_RXCHAR | serial::EV_ERR);
  ASSERT_EQ(MISCTerminate(handle_), 1);
  EXPECT_EQ(MISCGetCommEventMask(handle_, &mask), 1);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(MISCGetCommEventMask(handle_, nullptr), 0);
}

TEST_F(SerialPortCalls, CommErrorReportsTheQueuesAndNoLineErrors) {
  ASSERT_TRUE(pty_.Send("1234567"));
  ASSERT_TRUE(WaitForInput(handle_, 7));
  MISCComStat status{0xFF, 0xFF, 0xFF};
  EXPECT_EQ(MISCGetCommError(handle_, &status), 0u);
  EXPECT_EQ(status.Flags, 0u);
  EXPECT_EQ(status.cbInQue, 7u);
  EXPECT_EQ(status.cbOutQue, 0u);
}

TEST_F(SerialPortCalls, SingleCharacterGoesOut) {
  EXPECT_EQ(MISCTransmitCommChar(handle_, 'Z'), 1);
  EXPECT_EQ(pty_.Receive(1), "Z");
}

TEST_F(SerialPortCalls, QueueWaitTestsTheNamedQueue) {
  ASSERT_TRUE(pty_.Send("abcde"));
  ASSERT_TRUE(WaitForInput(handle_, 5));
  HoldOutput(5);
  struct Case {
    std::uint32_t direction, count;
    std::int32_t result;
  };
  // Time-out 0: one look at the queues.
  for (const Case& c : {Case{1, 5, 1}, Case{1, 6, 0}, Case{1, 0, 1}, Case{0, 5, 1}, Case{0, 4, 0},
                        Case{2, 0, 0}, Case{0xFFFFFFFFu, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << " count " << c.count);
    EXPECT_EQ(MISCWaitComm(handle_, c.direction, c.count, 0), c.result);
  }
}

TEST_F(SerialPortCalls, QueueWaitSeesBytesThatArriveWhileItWaits) {
  std::atomic<std::int32_t> result{-1};
  std::thread waiter([&] { result = MISCWaitComm(handle_, 1, 3, kPatienceMs); });
  ASSERT_TRUE(pty_.Send("xyz"));
  // The virtual clock stands still: only the bytes can end the wait.
  waiter.join();
  EXPECT_EQ(result, 1);
}

TEST_F(SerialPortCalls, QueueWaitTimesOutAcrossTheTickCounterWrap) {
  clock_.set(0xFFFFFFF0u);
  const std::uint32_t start = clock_.now();
  std::atomic<bool> done{false};
  std::thread advancer([&] {
    while (!done) {
      clock_.advance(1);
      std::this_thread::yield();
    }
  });
  const std::int32_t result = MISCWaitComm(handle_, 1, 1, 100);
  done = true;
  advancer.join();
  EXPECT_EQ(result, 0);
  EXPECT_GE(clock_.now() - start, 100u);  // it waited out the whole time-out
}

}  // namespace
}  // namespace brevix::comm::test
