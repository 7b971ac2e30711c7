// The time text beside the progress bar, on a clock the test moves and
// ticks; and the steady clock's ticker that moves it in the window.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/window/transfer_time.h"
#include "tests/app/stepped_clock.h"

namespace brevix::app {
namespace {

using namespace std::chrono_literals;
using testing::SteppedClock;

class TransferTimeTest : public ::testing::Test {
 protected:
  std::string Shown() {
    std::lock_guard lock(mutex_);
    return shown_.empty() ? "(nothing)" : shown_.back();
  }
  std::size_t ShownCount() {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }

  std::shared_ptr<SteppedClock> clock_ = std::make_shared<SteppedClock>();
  std::mutex mutex_;
  std::vector<std::string> shown_;
  TransferTime time_{[this](const std::string& text) {
                       std::lock_guard lock(mutex_);
                       shown_.push_back(text);
                     },
                     clock_};
};

TEST_F(TransferTimeTest, AutoIsTimedFromItsFirstStepToItsEnd) {
  clock_->Set(0ms);
  time_.BeginCommand();
  EXPECT_EQ(Shown(), "");
  EXPECT_FALSE(clock_->Ticking()) << "no step yet: nothing to move";
  clock_->Set(9000ms);  // the user took nine seconds over "erase?"
  time_.BeginStep();
  EXPECT_EQ(Shown(), "0:00");
  clock_->Set(29000ms);
  ASSERT_TRUE(clock_->Tick());
  EXPECT_EQ(Shown(), "0:20");  // the erase, one call without progress
  time_.BeginStep();           // the burn
  EXPECT_EQ(Shown(), "0:20");
  clock_->Set(31000ms);
  time_.Progress(1u << 20, 3u << 20);
  EXPECT_EQ(Shown(), "0:20") << "progress alone does not redraw: the ticks do";
  ASSERT_TRUE(clock_->Tick());
  EXPECT_EQ(Shown(), "0:22  512 KiB/s  0:04 left");
  time_.BeginStep();  // the verify: its own speed, the command's time
  clock_->Set(32000ms);
  time_.Progress(2u << 20, 3u << 20);
  ASSERT_TRUE(clock_->Tick());
  EXPECT_EQ(Shown(), "0:23  2.0 MiB/s  0:01 left");
  clock_->Set(33000ms);
  time_.Progress(3u << 20, 3u << 20);
  ASSERT_TRUE(clock_->Tick());
  EXPECT_EQ(Shown(), "0:24  1.5 MiB/s");
  clock_->Set(39000ms);
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 30.0 s");
  EXPECT_FALSE(clock_->Tick()) << "ticked after the command ended";
  EXPECT_EQ(Shown(), "took 30.0 s");
}

// A difference box waits half a minute for its answer: the clock stands
// still meanwhile, and the speed and the time left leave that time out.
TEST_F(TransferTimeTest, TheTimeAQuestionWaitsCountsNowhere) {
  time_.BeginCommand();
  time_.BeginStep(ChipStep::Verify);
  clock_->Set(1000ms);
  time_.Progress(1u << 20, 4u << 20);
  time_.Pause();
  clock_->Set(31000ms);
  time_.Refresh();
  EXPECT_EQ(Shown(), "0:01  1.0 MiB/s  0:03 left");
  time_.Resume();
  clock_->Set(32000ms);
  time_.Progress(2u << 20, 4u << 20);
  time_.Refresh();
  EXPECT_EQ(Shown(), "0:02  1.0 MiB/s  0:02 left");
  clock_->Set(33000ms);
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 3.0 s");
  // A question before the first step (Auto's size question) is no time at all.
  time_.BeginCommand();
  time_.Pause();
  clock_->Set(60000ms);
  time_.Resume();
  time_.BeginStep(ChipStep::Burn);
  clock_->Set(61000ms);
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 1.0 s");
}

// Auto's time left is the whole Auto's: the burn's rest and the verify to
// come, at the speed the verify last had, else at the burn's.
TEST_F(TransferTimeTest, AutosTimeLeftCountsTheVerifyToCome) {
  const std::vector<ChipStep> autoSteps = {ChipStep::Erase, ChipStep::Burn, ChipStep::Verify};
  time_.BeginCommand(autoSteps);
  time_.BeginStep(ChipStep::Erase);
  clock_->Set(10000ms);
  time_.Refresh();
  EXPECT_EQ(Shown(), "0:10") << "the erase's end cannot be told";
  time_.BeginStep(ChipStep::Burn);
  clock_->Set(12000ms);
  time_.Progress(1u << 20, 4u << 20);
  time_.Refresh();
  EXPECT_EQ(Shown(), "0:12  512 KiB/s  0:14 left");  // 6 s of burn, 8 s of verify at the burn's speed
  clock_->Set(18000ms);
  time_.Progress(4u << 20, 4u << 20);
  time_.Refresh();
  EXPECT_EQ(Shown(), "0:18  512 KiB/s  0:08 left");
  time_.BeginStep(ChipStep::Verify);
  clock_->Set(19000ms);
  time_.Progress(2u << 20, 4u << 20);
  time_.Refresh();
  EXPECT_EQ(Shown(), "0:19  2.0 MiB/s  0:01 left");
  clock_->Set(20000ms);
  time_.Progress(4u << 20, 4u << 20);
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 20.0 s");

  // The next Auto knows how fast a verify goes.
  clock_->Set(100000ms);
  time_.BeginCommand(autoSteps);
  time_.BeginStep(ChipStep::Erase);
  clock_->Set(110000ms);
  time_.BeginStep(ChipStep::Burn);
  clock_->Set(112000ms);
  time_.Progress(1u << 20, 4u << 20);
  time_.Refresh();
  EXPECT_EQ(Shown(), "0:12  512 KiB/s  0:08 left");  // 6 s of burn, 2 s of verify
  time_.EndCommand();
}

TEST_F(TransferTimeTest, ACommandWithoutAStepLeavesNoTime) {
  time_.BeginCommand();
  time_.BeginStep();
  clock_->Set(1500ms);
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 1.5 s");
  time_.BeginCommand();  // no chip: it ends before any step
  time_.EndCommand();
  EXPECT_EQ(Shown(), "");
  time_.Refresh();  // nothing runs: nothing to show
  EXPECT_FALSE(clock_->Tick());
  EXPECT_EQ(ShownCount(), 5u);
}

// A minute and more is said in minutes; a new command starts from nothing.
TEST_F(TransferTimeTest, ALongCommandIsSaidInMinutesAndTheNextStartsAfresh) {
  time_.BeginCommand();
  time_.BeginStep();
  clock_->Set(3723s);
  ASSERT_TRUE(clock_->Tick());
  EXPECT_EQ(Shown(), "1:02:03");
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 1:02:03");
  time_.BeginCommand();
  EXPECT_EQ(Shown(), "");
  time_.BeginStep();
  EXPECT_EQ(Shown(), "0:00");
  clock_->Set(3723s + 65s);
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 1:05");
}

// Another clock between commands: the old one stops ticking for the text.
TEST_F(TransferTimeTest, AClockGivenBetweenCommandsTakesOver) {
  time_.BeginCommand();
  time_.BeginStep();
  ASSERT_TRUE(clock_->Ticking());
  const auto other = std::make_shared<SteppedClock>();
  time_.UseClock(other);
  EXPECT_FALSE(clock_->Ticking());
  time_.BeginCommand();
  time_.BeginStep();
  EXPECT_TRUE(other->Ticking());
  other->Set(4000ms);
  time_.EndCommand();
  EXPECT_EQ(Shown(), "took 4.0 s");
}

// The window's clock ticks on a thread of its own until it is stopped, and
// can be started again; its ticks are waited for, with a bound.
TEST(SteadyTickClockTest, TicksUntilStoppedAndStartsAgain) {
  SteadyTickClock clock(1ms);
  std::mutex mutex;
  std::condition_variable changed;
  int ticks = 0;
  const auto tick = [&] {
    std::lock_guard lock(mutex);
    ++ticks;
    changed.notify_all();
  };
  const auto waitFor = [&](int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return ticks >= count; });
  };
  const TickClock::TimePoint before = clock.Now();
  clock.StartTicking(tick);
  ASSERT_TRUE(waitFor(3));
  clock.StopTicking();
  int stoppedAt = 0;
  {
    std::lock_guard lock(mutex);
    stoppedAt = ticks;
  }
  clock.StopTicking();  // twice is harmless
  clock.StartTicking(tick);
  ASSERT_TRUE(waitFor(stoppedAt + 2));
  EXPECT_GE(clock.Now(), before);
  // Destroyed while it ticks: the thread ends with it.
}

}  // namespace
}  // namespace brevix::app
