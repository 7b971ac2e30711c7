// The chip commands' host in qarm_flash: the steps drive a progress line;
// the size question goes to the terminal unless --yes; the first
// differences of a verify are kept. What came of a command is said from its
// outcome once it is over (messages.h).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/chip/chip_host.h"
#include "cli/console.h"

namespace brevix::cli {

struct Difference {
  std::uint64_t address;
  std::uint8_t fileByte;
  std::uint8_t chipByte;
};

inline constexpr std::size_t kDifferencesShown = 16;

class ConsoleHost final : public app::ChipHost {
 public:
  // `line`: this programmer's progress line; `prefix`: before it ("programmer 1  ").
  ConsoleHost(Console& console, int line, std::string prefix, bool yes, std::string fileName);
  ~ConsoleHost() override;
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  bool AcceptOverflow(std::uint64_t imageLength, std::uint32_t chipSize) override;
  app::DifferenceAnswer OnDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) override;
  void StepStarted(app::ChipStep step) override;
  void StepProgress(app::ChipStep step, std::uint64_t done, std::uint64_t reference) override;
  void StepFinished(const app::ChipOutcome& outcome) override;
  void CommandFinished(const app::ChipOutcome&) override {}
  void SetBusy(app::ChipStep step, bool busy) override;
  bool Busy(app::ChipStep step) override;
  bool StopRequested() override { return Console::StopRequested(); }

  const std::vector<Difference>& Differences() const { return m_differences; }
  // The chip size the image was cut to, when it was larger.
  std::optional<std::uint32_t> CutTo() const { return m_cutTo; }
  // Time since the host was made.
  double Seconds() const;

 private:
  void Show(app::ChipStep step, std::uint64_t done, std::uint64_t reference, bool now);
  // The erase is one long call: its line shows the time going by.
  void StartClock();
  void StopClock();

  Console& m_console;
  int m_line;
  std::string m_prefix;
  bool m_yes;
  std::string m_fileName;
  std::chrono::steady_clock::time_point m_begun = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point m_stepBegun = m_begun;
  std::optional<app::ChipStep> m_step;
  std::uint64_t m_done = 0;       // the step's last progress
  std::uint64_t m_reference = 0;
  std::optional<std::uint32_t> m_cutTo;
  std::array<bool, 5> m_busy{};
  std::vector<Difference> m_differences;
  std::mutex m_clockMutex;
  std::condition_variable_any m_clockWake;
  std::jthread m_clock;
};

}  // namespace brevix::cli
