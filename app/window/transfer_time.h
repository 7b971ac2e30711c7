// The small text beside the progress bar: while a chip command runs, the
// time since its first step began, the step's speed and the command's time
// left; after the command, the time it took. It moves at the ticks of its
// clock (every 250 ms in the window), so the erase, one long call without
// progress, still shows its time go by. The time a question waits for the
// user is the user's: it counts nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/chip/chip_outcome.h"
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
  // (no chip, no file) leaves the text empty: nothing was timed. `steps`
  // are the command's steps in order when it has more than one (Auto): the
  // time left then counts those still to come, each moving the bytes of the
  // step running at the speed its kind last had (else this step's).
  void BeginCommand(std::vector<ChipStep> steps = {});
  void EndCommand();
  // A step begins (of a kind, or of none); its progress. The erase has no
  // reference.
  void BeginStep(std::optional<ChipStep> step = std::nullopt);
  void Progress(std::uint64_t done, std::uint64_t reference);
  // A question waits for the user (the size question, a difference box)
  // from Pause to Resume: that time stops the clock.
  void Pause();
  void Resume();
  // Shows the text for now.
  void Refresh();

 private:
  using TimePoint = TickClock::TimePoint;
  // With m_mutex held: the time since `start` (standing still while a
  // question waits), the time of the command and of the step without the
  // pauses, the speed of the step running, what the later steps will take.
  double Since(TimePoint start) const;
  double CommandSeconds() const;
  double StepSeconds() const;
  double StepSpeed() const;
  double LaterSeconds() const;
  void RememberStepSpeed();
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
  std::optional<ChipStep> m_step;
  std::vector<ChipStep> m_laterSteps;   // of this command, after the one running
  std::map<ChipStep, double> m_speeds;  // bytes a second each kind of step last had
  std::optional<TimePoint> m_pausedSince;
  TimePoint::duration m_commandPaused{};
  TimePoint::duration m_stepPaused{};
};

}  // namespace brevix::app
