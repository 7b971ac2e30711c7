// Polled transfers through the notification window: the window's timer on
// a virtual clock, reads that complete, read short or time out, writes sent
// in parts of the output queue's size, transfers the window drops, cancels,
// the window's thread, its destruction and a port that vanishes.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/core/library_state.h"
#include "platform/message_queue.h"
#include "platform/serial/constants.h"
#include "tests/comm/serial/serial_fixture.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace serial = platform::serial;

constexpr std::uint32_t kNoMarker = 0xFFFFFFFFu;  // -1

std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('A' + i % 23);
  return data;
}

class SerialPoll : public PolledSerialTest {
 protected:
  void SetUp() override {
    PolledSerialTest::SetUp();
    handle_ = OpenCom3();
  }

  std::int32_t PollRead(std::uint32_t target, std::uint32_t tickLimit,
                        std::uint32_t marker = 0, std::uint16_t tag = kTag) {
    return MISCPollReadComm(handle_, buffer_, sizeof buffer_, target, RecordingCallback(), tag,
                            marker, tickLimit);
  }

  void Ticks(int count) {
    for (int i = 0; i < count; ++i) Tick();
  }

  std::int32_t handle_ = -1;
  char buffer_[16] = {};
};

TEST_F(SerialPoll, ReadWaitsForItsTargetThenTakesAllThatIsWaiting) {
  ASSERT_EQ(PollRead(10, 50), 1);
  Dispatch();
  ASSERT_TRUE(pty_.Send("ABCDE"));
  ASSERT_TRUE(WaitForInput(handle_, 5));
  Tick();
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 3, 0, 0)));  // 5 of 10: keep waiting

  ASSERT_TRUE(pty_.Send("FGHIJKL"));
  ASSERT_TRUE(WaitForInput(handle_, 12));
  Tick();
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 2, 12, -2)));
  EXPECT_EQ(std::string(buffer_, 12), "ABCDEFGHIJKL");
  EXPECT_EQ(InputQueue(handle_), 0u);

  Ticks(3);
  EXPECT_THAT(TakePollCalls(), IsEmpty());
}

TEST_F(SerialPoll, ReadOfMoreThanTheBufferHoldsEndsShort) {
  ASSERT_EQ(PollRead(10, 50), 1);
  Dispatch();
  ASSERT_TRUE(pty_.Send(Pattern(20)));
  ASSERT_TRUE(WaitForInput(handle_, 20));
  Tick();
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 1, 16, 4)));
  EXPECT_EQ(std::string(buffer_, 16), Pattern(16));
  EXPECT_EQ(InputQueue(handle_), 4u);
}

TEST_F(SerialPoll, ReadTimesOutOnItsTickLimitWithTheBytesWaiting) {
  struct Case {
    std::string waiting;
    PollCall last;
  };
  for (const Case& c : {Case{"", Call(kTag, 1, 0, 10)}, Case{"xyz", Call(kTag, 1, 3, 7)}}) {
    SCOPED_TRACE(c.waiting.size());
    ASSERT_EQ(PollRead(10, 5), 1);
    Dispatch();
    if (!c.waiting.empty()) {
      ASSERT_TRUE(pty_.Send(c.waiting));
      ASSERT_TRUE(WaitForInput(handle_, 3));
    }
    clock_.advance(kPollPeriodMs - 1);
    Dispatch();
    EXPECT_THAT(TakePollCalls(), IsEmpty());  // not a full period yet
    clock_.advance(1);
    Dispatch();
    Ticks(4);
    const PollCall progress = Call(kTag, 3, 0, 0);
    EXPECT_THAT(TakePollCalls(), ElementsAre(progress, progress, progress, progress, c.last));
    EXPECT_EQ(std::string(buffer_, c.waiting.size()), c.waiting);
    Ticks(2);
    EXPECT_THAT(TakePollCalls(), IsEmpty());
  }
}

TEST_F(SerialPoll, WriteGoesOutInPartsOfTheOutputQueueEachAfterTheLastDrained) {
  MISCCloseComm(handle_);
  handle_ = OpenCom3(4096, 128);
  const std::string data = Pattern(300);
  std::vector<char> source(data.begin(), data.end());
  ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXOFF), 1);  // the first part stays queued
  ASSERT_EQ(MISCPollWriteComm(handle_, source.data(), 300, 300, RecordingCallback(), kTag, 0, 50),
            1);
  Dispatch();
  EXPECT_EQ(OutputQueue(handle_), 128u);

  Tick();
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 3, 128, 0)));
  EXPECT_EQ(pty_.ReceiveAvailable(), "");

  ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXON), 1);
  Tick();  // the first part drains, the second goes out
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 3, 256, 0)));
  EXPECT_EQ(pty_.Receive(256), data.substr(0, 256));
  EXPECT_EQ(pty_.ReceiveAvailable(), "");  // the last part waits for the next tick

  Tick();
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 3, 300, 0)));
  EXPECT_EQ(pty_.Receive(44), data.substr(256));

  Tick();
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 2, 300, 0)));
  Ticks(2);
  EXPECT_THAT(TakePollCalls(), IsEmpty());
}

TEST_F(SerialPoll, WriteAfterAnotherPortClosedQueuesNothingAndTimesOut) {
  PseudoTerminal other;
  DeviceMapFile map({{"COM3", pty_.slavePath()}, {"COM4", other.slavePath()}});
  const std::int32_t second = MISCOpenComm("COM4", 64, 64);
  ASSERT_EQ(second, 3);
  ASSERT_EQ(MISCCloseComm(second), 1);  // the recorded output queue size is 0 now
  ASSERT_EQ(LibraryState().lastOutQueueSize, 0u);

  char data[10] = "012345678";
  ASSERT_EQ(MISCPollWriteComm(handle_, data, 10, 10, RecordingCallback(), kTag, 0, 3), 1);
  Dispatch();
  Ticks(3);
  EXPECT_THAT(TakePollCalls(),
              ElementsAre(Call(kTag, 3, 0, 0), Call(kTag, 3, 0, 0), Call(kTag, 1, 0, 10)));
  EXPECT_EQ(pty_.ReceiveAvailable(), "");
}

TEST_F(SerialPoll, RequestsTheWindowRefusesGetNoCallback) {
  char data[4] = "abc";
  struct Case {
    const char* what;
    std::function<std::int32_t()> start;
  };
  const std::vector<Case> cases = {
      {"negative read marker", [&] { return PollRead(4, 2, kNoMarker); }},
      {"negative write marker",
       [&] {
         return MISCPollWriteComm(handle_, data, 3, 3, RecordingCallback(), kTag, kNoMarker, 2);
       }},
      {"target beyond the buffer", [&] { return PollRead(sizeof buffer_ + 1, 2); }},
      {"no callback",
       [&] { return MISCPollReadComm(handle_, buffer_, sizeof buffer_, 4, nullptr, kTag, 0, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.start(), 1);  // the caller cannot tell: the window drops it
    Dispatch();
    Ticks(3);
    EXPECT_THAT(TakePollCalls(), IsEmpty());
  }
  EXPECT_EQ(pty_.ReceiveAvailable(), "");
  // The port is free for the next transfer.
  ASSERT_EQ(PollRead(4, 2), 1);
  Dispatch();
  Ticks(2);
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 3, 0, 0), Call(kTag, 1, 0, 4)));
}

TEST_F(SerialPoll, ChannelCallsCancelTheRunningTransferWithoutACallback) {
  constexpr std::uint16_t kNext = 0x77;
  char data[4] = "abc";
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"read", [&] { MISCReadComm(handle_, data, 0); }},
      {"write", [&] { EXPECT_EQ(MISCWriteComm(handle_, data, 3, 0), 3u); }},
      {"terminate", [&] { EXPECT_EQ(MISCTerminate(handle_), 1); }},
      {"new polled transfer", [&] { EXPECT_EQ(PollRead(4, 2, 0, kNext), 1); }},
      {"close", [&] { EXPECT_EQ(MISCCloseComm(handle_), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PollRead(4, 3), 1);
    Dispatch();
    Tick();
    EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 3, 0, 0)));
    c.act();
    Dispatch();
    Ticks(3);
    for (const PollCall& call : TakePollCalls()) EXPECT_EQ(call.tag, kNext);
  }
  pty_.ReceiveAvailable();
}

// Runs `call` on another thread while this one, the window's, dispatches
// until it has ended (bounded).
void OnAnotherThread(const std::function<void()>& call) {
  std::atomic<bool> ended{false};
  std::thread other([&] {
    call();
    ended = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!ended && std::chrono::steady_clock::now() < until) {
    platform::dispatchPending();
    std::this_thread::yield();
  }
  other.join();
}

// Another thread cancels only a transfer the window may hold; one posted
// twice before the window took it (the second post overtook the first) is
// carried out once and still counts as held.
TEST_F(SerialPoll, AnotherThreadsCallCancelsATransferPostedTwice) {
  constexpr std::uint16_t kFirst = 0x11, kSecond = 0x22;
  ASSERT_EQ(PollRead(4, 5, 0, kFirst), 1);
  ASSERT_EQ(PollRead(4, 5, 0, kSecond), 1);
  Dispatch();
  Tick();
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kSecond, 3, 0, 0)));

  char data[4] = {};
  OnAnotherThread([&] { EXPECT_EQ(MISCReadComm(handle_, data, 0), 0u); });
  Ticks(5);
  EXPECT_THAT(TakePollCalls(), IsEmpty());
}

TEST_F(SerialPoll, WindowBelongsToTheFirstPollersThreadAndCallsBackThere) {
  ASSERT_EQ(PollRead(4, 2), 1);
  const platform::WindowHandle window = LibraryState().notifyWindow;
  ASSERT_TRUE(platform::isWindow(window));
  EXPECT_EQ(platform::windowThreadId(window), platform::currentThreadId());

  // A transfer started on another thread waits there until this thread has
  // dropped the port's transfer, and is then carried out here too.
  std::atomic<bool> started{false};
  std::thread other([&] {
    EXPECT_EQ(PollRead(4, 2, 0, 0x99), 1);
    started = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!started && std::chrono::steady_clock::now() < until) {
    Dispatch();
    std::this_thread::yield();
  }
  other.join();
  EXPECT_EQ(LibraryState().notifyWindow.load(), window);
  Dispatch();
  Ticks(2);
  const std::vector<PollCall> calls = TakePollCalls();
  EXPECT_THAT(calls, ElementsAre(Call(0x99, 3, 0, 0), Call(0x99, 1, 0, 4)));
  for (const PollCall& call : calls) EXPECT_EQ(call.thread, platform::currentThreadId());
}

TEST_F(SerialPoll, DestroyingTheWindowEndsItsTransfersAndTheNextPollMakesANewOne) {
  char data[100] = {};
  ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXOFF), 1);
  ASSERT_EQ(MISCPollWriteComm(handle_, data, 100, 100, RecordingCallback(), kTag, 0, 50), 1);
  Dispatch();
  ASSERT_EQ(OutputQueue(handle_), 100u);

  EXPECT_EQ(MISCDestroyCommWnd(), 1);
  EXPECT_EQ(LibraryState().notifyWindow.load(), nullptr);
  EXPECT_EQ(OutputQueue(handle_), 0u);  // the queued part was purged
  ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXON), 1);
  Ticks(2);
  EXPECT_THAT(TakePollCalls(), IsEmpty());
  EXPECT_EQ(MISCDestroyCommWnd(), 0);

  ASSERT_EQ(PollRead(4, 1), 1);
  EXPECT_TRUE(platform::isWindow(LibraryState().notifyWindow));
  Dispatch();
  Tick();
  EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 1, 0, 4)));
  EXPECT_EQ(pty_.ReceiveAvailable(), "");
}

TEST_F(SerialPoll, VanishingPortEndsTheTransferAtTheNextTickWithAnError) {
  struct Case {
    const char* what;
    bool read;
    std::uint32_t error;
    PollCall last;
  };
  char data[300] = {};
  for (const Case& c : {Case{"read", true, 401, Call(kTag, 1, 0, 10)},
                        Case{"write", false, 402, Call(kTag, 1, 0, 300)}}) {
    SCOPED_TRACE(c.what);
    PseudoTerminal pty;
    DeviceMapFile map({{"COM5", pty.slavePath()}});
    const std::int32_t handle = MISCOpenComm("COM5", 4096, 4096);
    ASSERT_EQ(handle, 4);
    handles_.push_back(handle);
    if (c.read) {
      ASSERT_EQ(MISCPollReadComm(handle, buffer_, sizeof buffer_, 10, RecordingCallback(), kTag,
                                 0, 100000),
                1);
    } else {
      ASSERT_EQ(MISCEscapeCommFunction(handle, serial::SETXOFF), 1);
      ASSERT_EQ(MISCPollWriteComm(handle, data, 300, 300, RecordingCallback(), kTag, 0, 100000),
                1);
    }
    Dispatch();
    Tick();
    EXPECT_THAT(TakePollCalls(), ElementsAre(Call(kTag, 3, c.read ? 0 : 300, 0)));
    pty.CloseMaster();
    Tick();
    EXPECT_THAT(TakePollCalls(), ElementsAre(c.last));
    EXPECT_EQ(LibraryState().pendingError, c.error);
    Ticks(2);
    EXPECT_THAT(TakePollCalls(), IsEmpty());
    EXPECT_EQ(MISCCloseComm(handle), 1);
  }
}

}  // namespace
}  // namespace brevix::comm::test
