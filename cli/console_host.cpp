#include "cli/console_host.h"

#include <algorithm>

#include "cli/progress_text.h"

namespace brevix::cli {
namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ConsoleHost::ConsoleHost(Console& console, int line, std::string prefix, bool yes, std::string fileName)
    : m_console(console), m_line(line), m_prefix(std::move(prefix)), m_yes(yes), m_fileName(std::move(fileName)) {}

ConsoleHost::~ConsoleHost() { StopClock(); }

bool ConsoleHost::AcceptOverflow(std::uint64_t imageLength, std::uint32_t chipSize) {
  const bool accepted =
      m_yes || m_console.Confirm(m_fileName + " (" + SizeText(imageLength) + ") is larger than the chip (" +
                                 SizeText(chipSize) + "): burn its first " + SizeText(chipSize) +
                                 " and leave the rest out?");
  if (accepted) m_cutTo = chipSize;
  return accepted;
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
  if (step == app::ChipStep::Erase) {
    StopClock();
    Show(step, 0, 0, true);
  } else if (m_step == step && m_reference != 0) {
    Show(step, m_done, m_reference, true);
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
  m_console.Progress(m_line, m_prefix + ProgressText(step, done, reference, Since(m_stepBegun)), now);
}

}  // namespace brevix::cli
