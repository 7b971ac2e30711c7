// A clock the test moves and ticks itself, for the texts that follow the
// time: what they say at a chosen instant, whatever the machine's speed.
#pragma once

#include <chrono>
#include <mutex>

#include "app/window/tick_clock.h"

namespace brevix::app::testing {

class SteppedClock final : public TickClock {
 public:
  // The clock reads `since` past its own start.
  void Set(std::chrono::milliseconds since) {
    std::lock_guard lock(timeMutex_);
    now_ = TimePoint{} + since;
  }
  TimePoint Now() override {
    std::lock_guard lock(timeMutex_);
    return now_;
  }

  // One tick on the calling thread; false when nothing ticks on this clock.
  bool Tick() {
    std::lock_guard lock(tickMutex_);
    if (!tick_) return false;
    tick_();
    return true;
  }
  bool Ticking() {
    std::lock_guard lock(tickMutex_);
    return static_cast<bool>(tick_);
  }
  void StartTicking(TickClock::Tick tick) override {
    std::lock_guard lock(tickMutex_);
    tick_ = std::move(tick);
  }
  void StopTicking() override {
    std::lock_guard lock(tickMutex_);
    tick_ = nullptr;
  }

 private:
  std::mutex timeMutex_;
  TimePoint now_{};
  std::mutex tickMutex_;  // held while a tick runs
  TickClock::Tick tick_;
};

}  // namespace brevix::app::testing
