// A channel outlives every call inside it: a close or close-all in another
// thread asks the calls to end, waits for them (bounded) and only then
// closes and destroys the object; a call that does not end keeps the
// channel open and the close says so.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/comm/core/comm_fixture.h"

namespace brevix::comm::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr auto kPatience = std::chrono::seconds(10);

// What the waiting channels saw, from every thread.
struct WaitLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  int inside = 0;
  bool cancelled = false;
  bool released = false;
  bool honoursCancel = true;

  void Note(const std::string& event) {
    {
      std::lock_guard guard(mutex);
      events.push_back(event);
    }
    changed.notify_all();
  }
  // Until `count` calls are inside a channel (bounded).
  bool AwaitInside(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return inside >= count; });
  }
  bool AwaitEvent(const std::string& event) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] {
      return std::find(events.begin(), events.end(), event) != events.end();
    });
  }
  void Release() {
    {
      std::lock_guard guard(mutex);
      released = true;
    }
    changed.notify_all();
  }
  std::vector<std::string> Events() {
    std::lock_guard guard(mutex);
    return events;
  }
};

WaitLog& Log() {
  static WaitLog log;
  return log;
}

// A channel whose Read waits until it is released or, when it honours
// that, asked to end.
class WaitingChannel final : public CMiscComm {
 public:
  ~WaitingChannel() override { Log().Note("destroy"); }
  std::int32_t Open(const char* name, std::uint32_t, std::uint32_t) override {
    channelNumber = name[3] - '1';
    return channelNumber;
  }
  std::int32_t Close() override {
    Log().Note("close");
    return 1;
  }
  std::int32_t IsOpen() override { return 1; }
  std::int32_t Terminate() override { return 1; }
  std::intptr_t GetDevIfWinHandle() override { return 0x77; }

  std::uint32_t Read(void*, std::uint32_t length) override {
    WaitLog& log = Log();
    std::unique_lock lock(log.mutex);
    ++log.inside;
    log.events.push_back("read begins");
    log.changed.notify_all();
    log.changed.wait_for(lock, kPatience, [&] {
      return log.released || (log.cancelled && log.honoursCancel);
    });
    const bool ended = !log.released;
    --log.inside;
    log.events.push_back("read ends");
    log.changed.notify_all();
    return ended ? 0 : length;
  }

  void CancelPendingCalls() override {
    WaitLog& log = Log();
    {
      std::lock_guard guard(log.mutex);
      if (!log.cancelled) log.events.push_back("cancel");
      log.cancelled = true;
    }
    log.changed.notify_all();
  }
  void ResumeCalls() override {
    std::lock_guard guard(Log().mutex);
    Log().cancelled = false;
  }
};

class ChannelLifetimeTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    WaitLog& log = Log();
    std::lock_guard guard(log.mutex);
    log.events.clear();
    log.inside = 0;
    log.cancelled = false;
    log.released = false;
    log.honoursCancel = true;
    previous_ = SetChannelFactory(ChannelKind::serial,
                                  []() -> CMiscComm* { return new WaitingChannel; });
  }
  void TearDown() override {
    Log().Release();
    for (std::thread& reader : readers_) reader.join();
    CChannelTable::Instance().SetCloseWait(CChannelTable::kDefaultCloseWait);
    CommTest::TearDown();
    SetChannelFactory(ChannelKind::serial, previous_);
  }

  // A thread reading `handle`; its result lands in `result`.
  void StartReader(std::int32_t handle, std::atomic<std::uint32_t>& result) {
    readers_.emplace_back([handle, &result] {
      char buffer[8];
      result = MISCReadComm(handle, buffer, sizeof buffer);
    });
  }
  void JoinReaders() {
    for (std::thread& reader : readers_) reader.join();
    readers_.clear();
  }

  std::vector<std::thread> readers_;

 private:
  ChannelFactory previous_ = nullptr;
};

TEST_F(ChannelLifetimeTest, CloseEndsTheCallsInsideBeforeTheObjectGoes) {
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  std::atomic<std::uint32_t> first{99}, second{99};
  StartReader(0, first);
  StartReader(0, second);
  ASSERT_TRUE(Log().AwaitInside(2));
  EXPECT_EQ(MISCCloseComm(0), 1);
  JoinReaders();
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u);
  EXPECT_THAT(Log().Events(), ElementsAre("read begins", "read begins", "cancel", "read ends",
                                          "read ends", "close", "destroy"));
  char buffer[8];
  EXPECT_EQ(MISCReadComm(0, buffer, sizeof buffer), 0u);  // stale now
  EXPECT_EQ(Log().Events().size(), 7u);
}

TEST_F(ChannelLifetimeTest, CloseAllWaitsForTheCallsAndDestroysWithoutClose) {
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  ASSERT_EQ(MISCOpenComm("COM2", 0, 0), 1);
  std::atomic<std::uint32_t> one{99}, two{99};
  StartReader(0, one);
  StartReader(1, two);
  ASSERT_TRUE(Log().AwaitInside(2));
  FakeRegistrations::usbDevices = 2;
  EXPECT_EQ(MISCUsbEnum(3), 2u);
  JoinReaders();
  EXPECT_EQ(one, 0u);
  EXPECT_EQ(two, 0u);
  const std::vector<std::string> events = Log().Events();
  EXPECT_THAT(events, Not(Contains("close")));
  // Both calls left before either object went.
  EXPECT_THAT(events, ElementsAre("read begins", "read begins", "cancel", "read ends", "read ends",
                                  "destroy", "destroy"));
  EXPECT_EQ(CChannelTable::Instance().ChannelCount(), 0u);
}

TEST_F(ChannelLifetimeTest, ACallThatDoesNotEndKeepsItsChannelOpen) {
  Log().honoursCancel = false;
  CChannelTable::Instance().SetCloseWait(std::chrono::milliseconds(50));
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  std::atomic<std::uint32_t> result{99};
  StartReader(0, result);
  ASSERT_TRUE(Log().AwaitInside(1));

  EXPECT_EQ(MISCCloseComm(0), 0);
  // No enumeration may rebuild devices under a channel it could not close.
  Calls().calls.clear();
  EXPECT_EQ(MISCUsbEnum(3), 0u);
  EXPECT_THAT(Calls().calls, Not(Contains("Count USB type 3")));
  // Still open and usable, and nothing was closed or destroyed.
  EXPECT_EQ(MISCGetDevIfWinHandle(0), 0x77);
  EXPECT_THAT(Log().Events(), Not(Contains("destroy")));

  Log().Release();
  JoinReaders();
  EXPECT_EQ(result, 8u);
  EXPECT_EQ(MISCCloseComm(0), 1);
  EXPECT_THAT(Log().Events(), Contains("destroy"));
}

TEST_F(ChannelLifetimeTest, ACallDuringTheCloseSeesAStaleHandle) {
  Log().honoursCancel = false;
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  std::atomic<std::uint32_t> result{99};
  StartReader(0, result);
  ASSERT_TRUE(Log().AwaitInside(1));
  std::atomic<std::int32_t> closed{99};
  std::thread closer([&] { closed = MISCCloseComm(0); });
  ASSERT_TRUE(Log().AwaitEvent("cancel"));
  EXPECT_EQ(MISCGetDevIfWinHandle(0), -1);
  // Looking up other handles is not held up by the waiting close.
  EXPECT_EQ(MISCGetDevIfWinHandle(5), -1);
  Log().Release();
  closer.join();
  JoinReaders();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(result, 8u);
}

}  // namespace
}  // namespace brevix::comm::test
