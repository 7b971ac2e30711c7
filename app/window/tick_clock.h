// The time a timed text reads and the ticks that move it while nothing else
// does. The window runs on the steady clock with a thread that ticks; a test
// steps a clock of its own, so what the text says at a given instant does not
// hang on how fast the machine is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <stop_token>
#include <thread>

namespace brevix::app {

class TickClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Tick = std::function<void()>;

  virtual ~TickClock() = default;
  virtual TimePoint Now() = 0;
  // Calls `tick` now and then, from any thread, until StopTicking, which
  // returns once no call of it runs. One ticking at a time.
  virtual void StartTicking(Tick tick) = 0;
  virtual void StopTicking() = 0;
};

// The steady clock, ticking every `interval` on a thread of its own.
class SteadyTickClock final : public TickClock {
 public:
  explicit SteadyTickClock(std::chrono::milliseconds interval = std::chrono::milliseconds(250))
      : m_interval(interval) {}
  ~SteadyTickClock() override { StopTicking(); }
  SteadyTickClock(const SteadyTickClock&) = delete;
  SteadyTickClock& operator=(const SteadyTickClock&) = delete;

  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void StartTicking(Tick tick) override;
  void StopTicking() override;

 private:
  std::chrono::milliseconds m_interval;
  std::condition_variable_any m_wake;
  std::jthread m_ticker;
};

}  // namespace brevix::app
