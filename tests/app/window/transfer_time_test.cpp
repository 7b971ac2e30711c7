// The time text beside the progress bar, on a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/window/transfer_time.h"

namespace brevix::app {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

class TransferTimeTest : public ::testing::Test {
 protected:
  TransferTimeTest() { time_.SetTickInterval(0ms); }

  void At(std::chrono::milliseconds since) {
    std::lock_guard lock(mutex_);
    now_ = TimePoint{} + since;
  }
  std::string Shown() {
    std::lock_guard lock(mutex_);
    return shown_.empty() ? "(nothing)" : shown_.back();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_{};
  std::vector<std::string> shown_;
  TransferTime time_{[this](const std::string& text) {
                       std::lock_guard lock(mutex_);
                       shown_.push_back(text);
                       changed_.notify_all();
                     },
                     [this] {
                       std::lock_guard lock(mutex_);
                       return now_;
                     }};
};

TEST_F(TransferTimeTest, AutoIsTimedFromItsFirstStepToItsEnd) {
  At(0ms);
  time_.BeginCommand();
  EXPECT_EQ(Shown(), "");
  At(9000ms);  // the user took nine seconds over "erase?"
  time_.BeginStep();
  EXPECT_EQ(Shown(), "0:00");
  At(29000ms);
  time_.Refresh();
  EXPECT_EQ(Shown(), "0:20");  // the erase, one call without progress
  time_.BeginStep();           // the burn
  At(31000ms);
  time_.Progress(1u << 20, 3u << 20);
  time_.Refresh();
  EXPECT_EQ(Shown(), "0:22  512 KiB/s  0:04 left");
  At(39000ms);
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 30.0 s");
}

TEST_F(TransferTimeTest, ACommandWithoutAStepLeavesNoTime) {
  time_.BeginCommand();
  time_.BeginStep();
  At(1500ms);
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 1.5 s");
  time_.BeginCommand();  // no chip: it ends before any step
  time_.EndCommand();
  EXPECT_EQ(Shown(), "");
  time_.Refresh();  // nothing runs: nothing to show
  EXPECT_EQ(shown_.size(), 5u);
}

// The erase gives no progress for seconds: the text moves by itself.
TEST_F(TransferTimeTest, TheTextTicksWhileAStepGivesNoProgress) {
  time_.SetTickInterval(5ms);
  time_.BeginCommand();
  time_.BeginStep();
  At(3000ms);
  {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, 10s, [&] { return !shown_.empty() && shown_.back() == "0:03"; }));
  }
  time_.EndCommand();
  const std::size_t count = shown_.size();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(shown_.size(), count) << "ticked after the command ended";
  EXPECT_EQ(Shown(), "took 3.0 s");
}

}  // namespace
}  // namespace brevix::app
