// The small text beside the progress bar: while a chip command runs, the
// time since its first step began, the step's speed and its time left;
// after the command, the time it took. It moves at the ticks of its clock
// (every 250 ms in the window), so the erase, one long call without
// progress, still shows its time go by.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/window/tick_clock.h"

namespace brevix::app {

class TransferTime {
 public:
  using Show = std::function<void(const std::string& text)>;

  // `show` puts a text in place (from the worker or the clock's ticks);
  // the text reads the time from `clock` and moves at its ticks.
  explicit TransferTime(Show show, std::shared_ptr<TickClock> clock = std::make_shared<SteadyTickClock>());
  ~TransferTime();
  TransferTime(const TransferTime&) = delete;
  TransferTime& operator=(const TransferTime&) = delete;

  // Between commands: another clock (a test's, which it steps itself).
  void UseClock(std::shared_ptr<TickClock> clock);

  // A chip command begins and ends. A command that ends before any step
  // (no chip, no file) leaves the text empty: nothing was timed.
  void BeginCommand();
  void EndCommand();
  // A step begins; its progress. The erase has no reference.
  void BeginStep();
  void Progress(std::uint64_t done, std::uint64_t reference);
  // Shows the text for now.
  void Refresh();

 private:
  using TimePoint = TickClock::TimePoint;
  double Since(TimePoint start) const;
  void StartTicking();
  void StopTicking();

  Show m_show;
  std::mutex m_mutex;
  std::shared_ptr<TickClock> m_clock;
  std::shared_ptr<TickClock> m_ticking;  // the clock that ticks, while one does
  bool m_timing = false;  // a step of this command has begun
  TimePoint m_commandBegun{};
  TimePoint m_stepBegun{};
  std::uint64_t m_done = 0;
  std::uint64_t m_reference = 0;
};

}  // namespace brevix::app
