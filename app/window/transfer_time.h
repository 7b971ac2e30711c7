// The small text beside the progress bar: while a chip command runs, the
// time since its first step began, the step's speed and its time left;
// after the command, the time it took. It ticks on its own, so the erase,
// one long call without progress, still shows its time go by.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace brevix::app {

class TransferTime {
 public:
  using Show = std::function<void(const std::string& text)>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // `show` puts a text in place (from the worker or the ticker thread);
  // `now` is the clock, a fake one in tests.
  explicit TransferTime(Show show, Now now = std::chrono::steady_clock::now);
  ~TransferTime();
  TransferTime(const TransferTime&) = delete;
  TransferTime& operator=(const TransferTime&) = delete;

  // How often the text moves by itself while a command runs; zero for no
  // ticking (tests call Refresh).
  void SetTickInterval(std::chrono::milliseconds interval) { m_interval = interval; }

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
  using TimePoint = std::chrono::steady_clock::time_point;
  double Since(TimePoint start) const;
  void StartTicking();
  void StopTicking();

  Show m_show;
  Now m_now;
  std::chrono::milliseconds m_interval{250};
  std::mutex m_mutex;
  bool m_timing = false;  // a step of this command has begun
  TimePoint m_commandBegun{};
  TimePoint m_stepBegun{};
  std::uint64_t m_done = 0;
  std::uint64_t m_reference = 0;
  std::condition_variable_any m_wake;
  std::jthread m_ticker;
};

}  // namespace brevix::app
