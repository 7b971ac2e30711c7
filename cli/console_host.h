// The chip commands' host in qarm_flash: the steps drive a progress line;
// the size question goes to the terminal unless --yes; the first
// differences of a verify are kept. What came of a command is said from its
// outcome once it is over (messages.h).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

// What the user said of sizes and of the command, for the host's answers.
struct HostChoices {
  bool yes = false;          // a FILE larger than the chip: its first part
  bool pad = false;          // a FILE shorter than the chip: the rest erased
  bool verifyAlone = false;  // verify: a shorter FILE is compared as it is
  bool wholeWrite = false;   // write: erase, burn and verify, timed as one
  std::string fileName;      // as shown in messages
};

class ConsoleHost final : public app::ChipHost {
 public:
  // `line`: this programmer's progress line; `prefix`: before it ("programmer 1  ").
  ConsoleHost(Console& console, int line, std::string prefix, HostChoices choices);
  ~ConsoleHost() override;
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  bool AcceptOverflow(std::uint64_t imageLength, std::uint32_t chipSize) override;
  bool AcceptVerifyOverflow(std::uint64_t imageLength, std::uint32_t chipSize) override;
  app::ShortImageAnswer OnShortImage(std::uint64_t imageLength, std::uint32_t chipSize) override;
  void OnConnected(app::LinkState state, const app::ChipIdentity& identity) override;
  void OnLowVoltageChip(const app::ChipIdentity& identity) override;
  app::DifferenceAnswer OnDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) override;
  void StepStarted(app::ChipStep step) override;
  void StepProgress(app::ChipStep step, std::uint64_t done, std::uint64_t reference) override;
  void StepFinished(const app::ChipOutcome& outcome) override;
  void CommandFinished(const app::ChipOutcome&) override {}
  void SetBusy(app::ChipStep step, bool busy) override;
  bool Busy(app::ChipStep step) override;
  // A signal, or the job's refusal once it saw the chip.
  bool StopRequested() override { return Console::StopRequested() || !m_refusal.empty(); }

  const std::vector<Difference>& Differences() const { return m_differences; }
  // The chip size the image was cut to, when it was larger.
  std::optional<std::uint32_t> CutTo() const { return m_cutTo; }
  // Time since the host was made.
  double Seconds() const;
  // What was said on stderr while the command ran (the 1.8 V adapter).
  const std::vector<std::string>& Warnings() const { return m_warnings; }
  void Warn(const std::string& text);
  // Called at each connect, after the engine's own handling.
  void WhenConnected(std::function<void(app::LinkState, const app::ChipIdentity&)> hook) {
    m_whenConnected = std::move(hook);
  }
  // Ends the command before it changes or reads anything more: the chip
  // is not the one to work on. The job says why.
  void Refuse(std::string why) { m_refusal = std::move(why); }
  const std::string& Refusal() const { return m_refusal; }

 private:
  void Show(app::ChipStep step, std::uint64_t done, std::uint64_t reference, bool now);
  // The time the rest of a write takes: the burn's rest, then a verify at
  // the speed a read of this chip has when its page program time is taken
  // out of the burn's.
  std::string WholeWriteLeft(app::ChipStep step, std::uint64_t done, std::uint64_t reference) const;
  bool Ask(const std::string& question);
  // The erase is one long call: its line shows the time going by.
  void StartClock();
  void StopClock();

  Console& m_console;
  int m_line;
  std::string m_prefix;
  HostChoices m_choices;
  double m_pageProgramSeconds = 0;  // typical, of the chip in the table
  std::uint32_t m_pageSize = 256;
  std::vector<std::string> m_warnings;
  std::function<void(app::LinkState, const app::ChipIdentity&)> m_whenConnected;
  std::string m_refusal;
  std::chrono::steady_clock::time_point m_begun = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point m_stepBegun = m_begun;
  std::optional<app::ChipStep> m_step;
  std::uint64_t m_done = 0;       // the step's last progress
  std::uint64_t m_reference = 0;
  std::optional<std::uint32_t> m_cutTo;
  std::array<bool, app::kChipStepCount> m_busy{};
  std::vector<Difference> m_differences;
  std::mutex m_clockMutex;
  std::condition_variable_any m_clockWake;
  std::jthread m_clock;
};

}  // namespace brevix::cli
