#include "app/chip/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr std::uint32_t kWaitMs = 20000;

// A command runner that records what ran, can hold a command in progress
// and can make a command fail.
class Runner {
 public:
  bool operator()(std::uint8_t code) {
    std::unique_lock lock(mutex_);
    ran_.push_back(code);
    ++running_;
    maxRunning_ = std::max(maxRunning_, running_);
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return !held_; });
    --running_;
    return code != failing_;
  }
  void Fail(std::uint8_t code) {
    std::lock_guard lock(mutex_);
    failing_ = code;
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  bool WaitStarted(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return ran_.size() >= count; });
  }
  std::vector<std::uint8_t> Ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  int Running() {
    std::lock_guard lock(mutex_);
    return running_;
  }
  int MaxRunning() {
    std::lock_guard lock(mutex_);
    return maxRunning_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> ran_;
  bool held_ = false;
  std::uint8_t failing_ = CMD_IDLE;
  int running_ = 0;
  int maxRunning_ = 0;
};

class WorkerTest : public ::testing::Test {
 protected:
  Runner runner_;
  OperationWorker worker_{[this](std::uint8_t code) { return runner_(code); }};
};

TEST_F(WorkerTest, FirstCommandRunsAtOnceThenTheSlotIsIdle) {
  ASSERT_TRUE(worker_.Start(CMD_DETECT_QUIET));
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(runner_.Ran(), std::vector<std::uint8_t>{CMD_DETECT_QUIET});
  EXPECT_EQ(worker_.CommandCode(), CMD_IDLE);
}

// One command at a time, literally: what is asked while a command runs is
// refused, not run afterwards; a data search alone waits for its turn.
struct BusyRequestCase {
  const char* name;
  std::vector<std::uint8_t> asked;  // while the first command runs
  std::vector<bool> accepted;
  std::vector<std::uint8_t> ran;    // the first command included
};

class BusyRequestTest : public WorkerTest, public ::testing::WithParamInterface<BusyRequestCase> {};

TEST_P(BusyRequestTest, RequestsDuringACommandAreRefusedButASearchWaits) {
  const BusyRequestCase& c = GetParam();
  runner_.Hold();
  ASSERT_TRUE(worker_.Start(CMD_BURN));
  ASSERT_TRUE(runner_.WaitStarted(1));
  std::vector<bool> accepted;
  for (std::uint8_t code : c.asked) accepted.push_back(worker_.StartCommand(code));
  runner_.Release();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(accepted, c.accepted);
  EXPECT_EQ(runner_.Ran(), c.ran);
  EXPECT_EQ(runner_.MaxRunning(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BusyRequestTest,
    ::testing::Values(BusyRequestCase{"burn_twice", {CMD_BURN}, {false}, {CMD_BURN}},
                      BusyRequestCase{"erase_during_a_burn", {CMD_ERASE, CMD_DETECT}, {false, false}, {CMD_BURN}},
                      BusyRequestCase{"search_waits", {CMD_READ, CMD_FIND}, {false, true}, {CMD_BURN, CMD_FIND}}),
    [](const auto& info) { return std::string(info.param.name); });

// Asked but not yet taken up counts as running: a second request is refused
// and a device change does not take the slot from the user's request; it
// is looked at after it.
TEST_F(WorkerTest, ARequestNotYetTakenUpIsNeitherReplacedNorJoined) {
  runner_.Hold();
  ASSERT_TRUE(worker_.Start(CMD_DETECT_QUIET));
  ASSERT_TRUE(runner_.WaitStarted(1));
  runner_.Release();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  runner_.Hold();
  ASSERT_TRUE(worker_.StartCommand(CMD_AUTO));
  EXPECT_FALSE(worker_.StartCommand(CMD_ERASE));
  worker_.DeviceChanged();
  ASSERT_TRUE(runner_.WaitStarted(2));
  runner_.Release();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(runner_.Ran(), (std::vector<std::uint8_t>{CMD_DETECT_QUIET, CMD_AUTO}));
}

// The listener sees the slot busy from the request to the end of the last
// chip command; a search does not lock what chip commands lock.
TEST_F(WorkerTest, BusyListenerFollowsChipCommandsOnly) {
  std::mutex mutex;
  std::vector<bool> told;
  OperationWorker worker([this](std::uint8_t code) { return runner_(code); },
                         [&](bool busy) {
                           std::lock_guard lock(mutex);
                           told.push_back(busy);
                         });
  runner_.Hold();
  ASSERT_TRUE(worker.Start(CMD_DETECT_QUIET));
  ASSERT_TRUE(runner_.WaitStarted(1));
  EXPECT_TRUE(worker.ChipCommandBusy());
  ASSERT_TRUE(worker.StartCommand(CMD_FIND));
  runner_.Release();
  ASSERT_TRUE(worker.WaitIdle(kWaitMs));
  EXPECT_FALSE(worker.ChipCommandBusy());
  std::lock_guard lock(mutex);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(WorkerTest, RequestsFromManyThreadsRunOneAtATime) {
  ASSERT_TRUE(worker_.Start(CMD_DETECT_QUIET));
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, &accepted] {
      for (int i = 0; i < 50; ++i) accepted += worker_.StartCommand(CMD_DETECT) ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(runner_.MaxRunning(), 1);
  // Every request that was taken ran, once; the others were refused.
  EXPECT_EQ(runner_.Ran().size(), static_cast<std::size_t>(1 + accepted.load()));
}

TEST_F(WorkerTest, DeviceChangeWhileIdleRunsTheQuietDetection) {
  ASSERT_TRUE(worker_.Start(CMD_DETECT));
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  worker_.DeviceChanged();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(runner_.Ran(), (std::vector<std::uint8_t>{CMD_DETECT, CMD_DETECT_QUIET}));
  EXPECT_EQ(worker_.DeviceChangeCount(), 0);
}

// A device change while a command runs is looked at once it ends when the
// command failed, once however many came; after a success or a detection
// the counting rule decides (a few changes: no detection, so a success
// keeps its status line).
struct ChangeDuringCase {
  const char* name;
  std::uint8_t command;
  bool fails;
  int notifications;
  bool searchAsked;  // a data search asked for meanwhile
  std::vector<std::uint8_t> ran;
};

void PrintTo(const ChangeDuringCase& c, std::ostream* os) { *os << c.name; }

class ChangeDuringTest : public WorkerTest, public ::testing::WithParamInterface<ChangeDuringCase> {};

TEST_P(ChangeDuringTest, RunsTheQuietDetectionAfterAFailedCommandOnly) {
  const ChangeDuringCase& c = GetParam();
  if (c.fails) runner_.Fail(c.command);
  runner_.Hold();
  ASSERT_TRUE(worker_.Start(c.command));
  ASSERT_TRUE(runner_.WaitStarted(1));
  for (int i = 0; i < c.notifications; ++i) worker_.DeviceChanged();
  if (c.searchAsked) {
    EXPECT_TRUE(worker_.StartCommand(CMD_FIND));
  }
  runner_.Release();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(runner_.Ran(), c.ran);
  EXPECT_EQ(worker_.DeviceChangeCount(), 0);
  EXPECT_EQ(runner_.MaxRunning(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ChangeDuringTest,
    ::testing::Values(ChangeDuringCase{"failed_read", CMD_READ, true, 1, false, {CMD_READ, CMD_DETECT_QUIET}},
                      ChangeDuringCase{"failed_burn_three_changes", CMD_BURN, true, 3, false,
                                       {CMD_BURN, CMD_DETECT_QUIET}},
                      ChangeDuringCase{"failed_auto", CMD_AUTO, true, 1, false, {CMD_AUTO, CMD_DETECT_QUIET}},
                      ChangeDuringCase{"failed_write_changes", CMD_WRITE_CHANGES, true, 2, false,
                                       {CMD_WRITE_CHANGES, CMD_DETECT_QUIET}},
                      ChangeDuringCase{"then_a_waiting_search", CMD_ERASE, true, 1, true,
                                       {CMD_ERASE, CMD_DETECT_QUIET, CMD_FIND}},
                      ChangeDuringCase{"read_that_succeeded", CMD_READ, false, 1, false, {CMD_READ}},
                      ChangeDuringCase{"search", CMD_FIND, false, 1, false, {CMD_FIND}},
                      ChangeDuringCase{"no_change", CMD_READ, true, 0, false, {CMD_READ}},
                      ChangeDuringCase{"quiet_detection", CMD_DETECT_QUIET, false, 3, false, {CMD_DETECT_QUIET}},
                      ChangeDuringCase{"reporting_detection", CMD_DETECT, false, 1, false, {CMD_DETECT}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, ShutdownWaitsForTheCurrentCommandAndRunsNoMore) {
  runner_.Hold();
  ASSERT_TRUE(worker_.Start(CMD_DETECT_QUIET));
  ASSERT_TRUE(runner_.WaitStarted(1));
  worker_.StartCommand(CMD_ERASE);
  bool joined = false;
  int stillRunning = -1;
  std::thread stopper([&] {
    joined = worker_.StopAndJoin(kWaitMs);
    stillRunning = runner_.Running();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!worker_.StopRequested() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  runner_.Release();
  stopper.join();
  EXPECT_TRUE(joined);
  EXPECT_EQ(stillRunning, 0);  // the join came after the command's end
  EXPECT_EQ(runner_.Ran(), std::vector<std::uint8_t>{CMD_DETECT_QUIET});
}

// A command that waits for the window thread (a box, shown there) must let
// go when shutdown asks: the window thread is the one waiting to join.
TEST(WorkerShutdown, ACommandWaitingInAPromptIsReleased) {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool waiting = false;
  bool released = false;
  OperationWorker worker([&](std::uint8_t) {
    const std::stop_token stop = ui::promptStopToken();
    std::unique_lock lock(mutex);
    waiting = true;
    changed.notify_all();
    changed.wait_for(lock, stop, std::chrono::milliseconds(kWaitMs), [] { return false; });
    released = stop.stop_requested();
    return true;
  });
  ASSERT_TRUE(worker.Start(CMD_DETECT));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return waiting; }));
  }
  EXPECT_TRUE(worker.StopAndJoin(kWaitMs));
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace brevix::app
