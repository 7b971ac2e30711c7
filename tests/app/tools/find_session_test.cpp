// The steering of the data search through the worker's command slot, with
// a stand-in search that shows hit after hit and a detection that can be
// held, so the order of events is the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/find_session.h"
#include "app/chip/worker.h"

namespace brevix::app {
namespace {

constexpr std::uint32_t kWaitMs = 20000;

class FindSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(worker_.Start(CMD_IDLE));
    ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  }
  void TearDown() override {
    Release();
    session_.Close(worker_);
    EXPECT_TRUE(worker_.WaitIdle(kWaitMs));
  }

  // The stand-in search: hit after hit until told to stop, or `hitsLeft_`
  // hits when set.
  void Run(std::uint8_t code) {
    Record(code);
    if (code == CMD_DETECT) Hold();
    if (code != CMD_FIND) return;
    const std::optional<std::string> pattern = session_.Begin();
    if (!pattern) return;
    {
      std::lock_guard lock(mutex_);
      searches_.push_back(*pattern);
    }
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (hitsLeft_ && (*hitsLeft_)-- == 0) break;
        ++hits_;
      }
      if (!session_.EnterHit(worker_) || !session_.WaitAtHit(worker_)) break;
    }
    session_.End();
    changed_.notify_all();
  }

  void Record(std::uint8_t code) {
    std::lock_guard lock(mutex_);
    ran_.push_back(code);
    changed_.notify_all();
  }
  void Hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return !held_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  bool WaitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return held_; });
  }
  bool WaitAtHit() {
    return worker_.WaitForCommandCode([](std::uint8_t code) { return code == FIND_AT_HIT; }, kWaitMs);
  }
  std::vector<std::string> Searches() {
    std::lock_guard lock(mutex_);
    return searches_;
  }
  std::vector<std::uint8_t> Ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  void SetHitsLeft(int hits) {
    std::lock_guard lock(mutex_);
    hitsLeft_ = hits;
  }
  int Hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }

  FindSession session_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> ran_;
  std::vector<std::string> searches_;
  int hits_ = 0;
  std::optional<int> hitsLeft_;
  bool held_ = false;
  OperationWorker worker_{[this](std::uint8_t code) {
    Run(code);
    return true;
  }};
};

TEST_F(FindSessionTest, TheSamePatternGoesOnAndAnotherStartsOver) {
  session_.Press(worker_, "AA", true);
  ASSERT_TRUE(WaitAtHit());
  EXPECT_TRUE(session_.AtHit());
  EXPECT_EQ(Hits(), 1);

  session_.Press(worker_, "AA", false);  // next hit
  ASSERT_TRUE(WaitAtHit());
  EXPECT_EQ(Hits(), 2);
  EXPECT_EQ(Searches(), (std::vector<std::string>{"AA"}));

  session_.Press(worker_, "BB", false);  // the old search ends, a new one starts
  ASSERT_TRUE(WaitAtHit());
  EXPECT_EQ(Searches(), (std::vector<std::string>{"AA", "BB"}));
  EXPECT_EQ(Hits(), 3);
  EXPECT_EQ(session_.LastPattern(), "BB");
}

TEST_F(FindSessionTest, ClosingTheDialogEndsTheSearchWaitingAtAHit) {
  session_.Press(worker_, "AA", true);
  ASSERT_TRUE(WaitAtHit());
  session_.Close(worker_);
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_FALSE(session_.Running());
  EXPECT_EQ(worker_.CommandCode(), CMD_IDLE);
  EXPECT_EQ(Ran(), (std::vector<std::uint8_t>{CMD_IDLE, CMD_FIND}));
}

// A 1 or 2 written into an idle slot would start Auto or Erase: once the
// search has ended by itself, a press starts a new search instead.
TEST_F(FindSessionTest, APressAfterTheSearchEndedStartsANewOneAndNothingElse) {
  SetHitsLeft(1);
  session_.Press(worker_, "AA", true);
  ASSERT_TRUE(WaitAtHit());
  session_.Press(worker_, "AA", false);  // the search finds nothing more and ends
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  SetHitsLeft(1);
  session_.Press(worker_, "AA", false);
  ASSERT_TRUE(WaitAtHit());
  EXPECT_EQ(Searches(), (std::vector<std::string>{"AA", "AA"}));
  EXPECT_EQ(Ran(), (std::vector<std::uint8_t>{CMD_IDLE, CMD_FIND, CMD_FIND}));
}

// Queued behind another command: nothing starts until it ends, and then one
// search with the newest pattern.
TEST_F(FindSessionTest, ASearchAskedForDuringAnotherCommandWaitsForIt) {
  worker_.StartCommand(CMD_DETECT);
  ASSERT_TRUE(WaitHeld());
  session_.Press(worker_, "AA", true);
  session_.Press(worker_, "BB", false);
  EXPECT_EQ(worker_.CommandCode(), CMD_DETECT);
  EXPECT_TRUE(Searches().empty());

  Release();
  ASSERT_TRUE(WaitAtHit());
  EXPECT_EQ(Searches(), (std::vector<std::string>{"BB"}));
  EXPECT_EQ(Ran(), (std::vector<std::uint8_t>{CMD_IDLE, CMD_DETECT, CMD_FIND}));
}

TEST_F(FindSessionTest, ClosingBeforeAQueuedSearchStartsCancelsIt) {
  worker_.StartCommand(CMD_DETECT);
  ASSERT_TRUE(WaitHeld());
  session_.Press(worker_, "AA", true);
  session_.Close(worker_);
  Release();
  ASSERT_TRUE(worker_.WaitIdle(kWaitMs));
  EXPECT_TRUE(Searches().empty());
  EXPECT_EQ(worker_.CommandCode(), CMD_IDLE);
}

TEST_F(FindSessionTest, AWaitingSearchEndsAtShutdown) {
  session_.Press(worker_, "AA", true);
  ASSERT_TRUE(WaitAtHit());
  EXPECT_TRUE(worker_.StopAndJoin(kWaitMs));
  EXPECT_FALSE(session_.Running());
}

}  // namespace
}  // namespace brevix::app
