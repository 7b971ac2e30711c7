#include "app/chip/worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace brevix::app {
namespace {

constexpr std::uint32_t kWaitMs = 20000;

// A command runner that records what ran and can hold a command in progress.
class Runner {
 public:
  void operator()(std::uint8_t code) {
    std::unique_lock lock(mutex_);
    ran_.push_back(code);
    ++running_;
    maxRunning_ = std::max(maxRunning_, running_);
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return !held_; });
    --running_;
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
  int running_ = 0;
  int maxRunning_ = 0;
};

class WorkerTest : public ::testing::Test {
 protected:
  Runner runner_;
  OperationWorker worker_{[this](std::uint8_t code) { runner_(code); }};
};

TEST_F(WorkerTest, FirstCommandRunsAtOnceThenTheSlotIsIdle) {
  ASSERT_TRUE(worker_.Start(CMD_DETECT_QUIET));
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(runner_.Ran(), std::vector<std::uint8_t>{CMD_DETECT_QUIET});
  EXPECT_EQ(worker_.CommandCode(), CMD_IDLE);
}

TEST_F(WorkerTest, RequestsDuringACommandWaitTheirTurnAndTheLatestWins) {
  runner_.Hold();
  ASSERT_TRUE(worker_.Start(CMD_DETECT_QUIET));
  ASSERT_TRUE(runner_.WaitStarted(1));
  worker_.StartCommand(CMD_ERASE);
  worker_.StartCommand(CMD_DETECT);
  runner_.Release();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(runner_.Ran(), (std::vector<std::uint8_t>{CMD_DETECT_QUIET, CMD_DETECT}));
  EXPECT_EQ(runner_.MaxRunning(), 1);
}

TEST_F(WorkerTest, RequestsFromManyThreadsRunOneAtATime) {
  ASSERT_TRUE(worker_.Start(CMD_DETECT_QUIET));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 50; ++i) worker_.StartCommand(CMD_DETECT);
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(runner_.MaxRunning(), 1);
  EXPECT_EQ(runner_.Ran().back(), CMD_DETECT);  // the last request was not lost
}

TEST_F(WorkerTest, DeviceChangeWhileIdleRunsTheQuietDetection) {
  ASSERT_TRUE(worker_.Start(CMD_DETECT));
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  worker_.DeviceChanged();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_EQ(runner_.Ran(), (std::vector<std::uint8_t>{CMD_DETECT, CMD_DETECT_QUIET}));
  EXPECT_EQ(worker_.DeviceChangeCount(), 0);
}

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

}  // namespace
}  // namespace brevix::app
