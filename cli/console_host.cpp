#include "cli/console_host.h"

#include <algorithm>

#include "cli/chip_list.h"
#include "cli/progress_text.h"

namespace brevix::cli {
namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ConsoleHost::ConsoleHost(Console& console, int line, std::string prefix, HostChoices choices)
    : m_console(console), m_line(line), m_prefix(std::move(prefix)), m_choices(std::move(choices)) {}

ConsoleHost::~ConsoleHost() { StopClock(); }

// A chip size of 0 is no programmer yet: the connect says so next.
bool ConsoleHost::AcceptOverflow(std::uint64_t imageLength, std::uint32_t chipSize) {
  const bool accepted =
      m_choices.yes || chipSize == 0 ||
      Ask(m_choices.fileName + " (" + SizeText(imageLength) + ") is larger than the chip (" + SizeText(chipSize) +
          "): burn its first " + SizeText(chipSize) + " and leave the rest out?");
  if (accepted && chipSize != 0) m_cutTo = chipSize;
  return accepted;
}

bool ConsoleHost::AcceptVerifyOverflow(std::uint64_t imageLength, std::uint32_t chipSize) {
  const bool accepted =
      m_choices.yes || Ask(m_choices.fileName + " (" + SizeText(imageLength) + ") is larger than the chip (" +
                           SizeText(chipSize) + "): compare its first " + SizeText(chipSize) +
                           " and leave the rest out?");
  if (accepted) m_cutTo = chipSize;
  return accepted;
}

// A short FILE burned as it is would leave the rest of the chip erased by
// write (or as it was by burn) without a word: only --pad says that is meant.
app::ShortImageAnswer ConsoleHost::OnShortImage(std::uint64_t, std::uint32_t) {
  if (m_choices.pad) return app::ShortImageAnswer::Pad;
  return m_choices.verifyAlone ? app::ShortImageAnswer::AsIs : app::ShortImageAnswer::Refuse;
}

bool ConsoleHost::Ask(const std::string& question) {
  if (Console::StopRequested()) return false;
  return m_console.Confirm(question);
}

void ConsoleHost::OnConnected(app::LinkState state, const app::ChipIdentity& identity) {
  const chips::ChipInfo* chip = TableChip(identity.name);
  const chips::ChipTimings& timings =
      chip != nullptr && chip->timings != nullptr ? *chip->timings : chips::kDefaultTimings;
  m_pageProgramSeconds = timings.pageProgram.typicalUs / 1e6;
  if (identity.pageSize != 0) m_pageSize = identity.pageSize;
  if (m_whenConnected) m_whenConnected(state, identity);
}

void ConsoleHost::OnLowVoltageChip(const app::ChipIdentity& identity) {
  const std::string name = identity.name.empty() ? "the chip" : identity.name;
  Warn(name + " runs on " + VoltageText(identity.minMv, identity.maxMv) +
       " and the programmer gives it 3.3 V: put a 1.8 V adapter between them");
}

void ConsoleHost::Warn(const std::string& text) {
  m_warnings.push_back(text);
  m_console.Say("qarm_flash: " + m_prefix + "warning: " + text);
}

// The first few are kept to be shown; the rest are only counted.
app::DifferenceAnswer ConsoleHost::OnDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) {
  m_differences.push_back({address, fileByte, chipByte});
  return m_differences.size() < kDifferencesShown ? app::DifferenceAnswer::Continue
                                                  : app::DifferenceAnswer::NoMoreReminders;
}

void ConsoleHost::StepStarted(app::ChipStep step) {
  m_step = step;
  m_done = 0;
  m_reference = 0;
  m_stepBegun = std::chrono::steady_clock::now();
  Show(step, 0, step == app::ChipStep::Erase ? 0 : 1, true);
  if (step == app::ChipStep::Erase) StartClock();
}

// An image cut to the chip counts against the chip: the line ends at 100 %.
void ConsoleHost::StepProgress(app::ChipStep step, std::uint64_t done, std::uint64_t reference) {
  // An erase of regions goes a block at a time: its figures replace the clock.
  if (step == app::ChipStep::Erase) StopClock();
  if (m_cutTo && (step == app::ChipStep::Burn || step == app::ChipStep::Verify)) {
    reference = std::min<std::uint64_t>(reference, *m_cutTo);
  }
  m_done = done;
  m_reference = reference;
  Show(step, done, reference, false);
}

// The step's last figures stay on its line, whatever the redraw skipped.
void ConsoleHost::StepFinished(const app::ChipOutcome& outcome) {
  const app::ChipStep step = outcome.step.value_or(app::ChipStep::Erase);
  if (step == app::ChipStep::Erase) StopClock();
  if (m_step == step && m_reference != 0) {
    Show(step, m_done, m_reference, true);
  } else if (step == app::ChipStep::Erase) {
    Show(step, 0, 0, true);
  }
}

void ConsoleHost::StartClock() {
  if (!m_console.ShowsProgress()) return;
  const std::chrono::steady_clock::time_point begun = m_stepBegun;
  m_clock = std::jthread([this, begun](std::stop_token stop) {
    std::unique_lock lock(m_clockMutex);
    while (!m_clockWake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; })) {
      if (stop.stop_requested()) return;
      m_console.Progress(m_line, m_prefix + ProgressText(app::ChipStep::Erase, 0, 0, Since(begun)), true);
    }
  });
}

void ConsoleHost::StopClock() {
  if (!m_clock.joinable()) return;
  m_clock.request_stop();
  m_clock.join();
}

void ConsoleHost::SetBusy(app::ChipStep step, bool busy) { m_busy[static_cast<std::size_t>(step)] = busy; }

bool ConsoleHost::Busy(app::ChipStep step) { return m_busy[static_cast<std::size_t>(step)]; }

double ConsoleHost::Seconds() const { return Since(m_begun); }

void ConsoleHost::Show(app::ChipStep step, std::uint64_t done, std::uint64_t reference, bool now) {
  if (!m_console.ShowsProgress()) return;
  m_console.Progress(m_line,
                     m_prefix + ProgressText(step, done, reference, Since(m_stepBegun)) +
                         WholeWriteLeft(step, done, reference),
                     now);
}

std::string ConsoleHost::WholeWriteLeft(app::ChipStep step, std::uint64_t done, std::uint64_t reference) const {
  if (!m_choices.wholeWrite || step != app::ChipStep::Burn || done == 0 || done >= reference) return "";
  const double elapsed = Since(m_stepBegun);
  if (elapsed <= 0) return "";
  const double burnSpeed = static_cast<double>(done) / elapsed;
  const double pageSeconds = m_pageSize / burnSpeed;
  const double transferSeconds = std::max(pageSeconds - m_pageProgramSeconds, pageSeconds / 10);
  const double readSpeed = m_pageSize / transferSeconds;
  const double left = static_cast<double>(reference - done) / burnSpeed + static_cast<double>(reference) / readSpeed;
  return "  (write: " + app::DurationText(left) + " left)";
}

}  // namespace brevix::cli
