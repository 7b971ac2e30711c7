#include "app/window/transfer_time.h"

#include "app/chip/transfer_figures.h"

#include <algorithm>

namespace brevix::app {

TransferTime::TransferTime(Show show, std::shared_ptr<TickClock> clock)
    : m_show(std::move(show)), m_clock(std::move(clock)) {}

TransferTime::~TransferTime() { StopTicking(); }

void TransferTime::UseClock(std::shared_ptr<TickClock> clock) {
  StopTicking();
  std::lock_guard lock(m_mutex);
  m_clock = std::move(clock);
}

// While a question waits, the clock stands at the moment it was asked.
double TransferTime::Since(TimePoint start) const {
  const TimePoint now = m_pausedSince.value_or(m_clock->Now());
  return std::chrono::duration<double>(now - start).count();
}

double TransferTime::CommandSeconds() const {
  return Since(m_commandBegun) - std::chrono::duration<double>(m_commandPaused).count();
}

double TransferTime::StepSeconds() const {
  return Since(m_stepBegun) - std::chrono::duration<double>(m_stepPaused).count();
}

double TransferTime::StepSpeed() const {
  const double seconds = StepSeconds();
  return m_reference != 0 && m_done != 0 && seconds > 0.0 ? static_cast<double>(m_done) / seconds : 0.0;
}

// Each later transfer moves as many bytes as the one running (Auto's
// verify those of its burn); an erase among them cannot be told, and
// nothing is counted for it.
double TransferTime::LaterSeconds() const {
  const double current = StepSpeed();
  double seconds = 0.0;
  for (const ChipStep step : m_laterSteps) {
    if (step == ChipStep::Erase) continue;
    const auto known = m_speeds.find(step);
    const double speed = known != m_speeds.end() ? known->second : current;
    if (speed > 0.0) seconds += static_cast<double>(m_reference) / speed;
  }
  return seconds;
}

void TransferTime::RememberStepSpeed() {
  if (!m_timing || !m_step) return;
  if (const double speed = StepSpeed(); speed > 0.0) m_speeds[*m_step] = speed;
}

void TransferTime::BeginCommand(std::vector<ChipStep> steps) {
  StopTicking();
  {
    std::lock_guard lock(m_mutex);
    m_timing = false;
    m_done = m_reference = 0;
    m_laterSteps = std::move(steps);
    m_pausedSince.reset();
    m_commandPaused = m_stepPaused = {};
  }
  m_show("");
}

void TransferTime::EndCommand() {
  StopTicking();
  std::string text;
  {
    std::lock_guard lock(m_mutex);
    if (m_pausedSince) m_pausedSince.reset();
    RememberStepSpeed();
    if (m_timing) text = TimeTakenText(CommandSeconds());
    m_timing = false;
  }
  m_show(text);
}

// The clock starts at the first step, not at the command: a question the
// command asks first (Auto's "erase?") is the user's time, not the chip's.
void TransferTime::BeginStep(std::optional<ChipStep> step) {
  bool first = false;
  {
    std::lock_guard lock(m_mutex);
    RememberStepSpeed();
    const TimePoint now = m_clock->Now();
    first = !m_timing;
    if (first) {
      m_commandBegun = now;
      m_commandPaused = {};
    }
    m_timing = true;
    m_stepBegun = now;
    m_stepPaused = {};
    m_done = m_reference = 0;
    m_step = step;
    // The steps still to come follow this one in the command's order.
    const auto at = step ? std::find(m_laterSteps.begin(), m_laterSteps.end(), *step) : m_laterSteps.end();
    if (at != m_laterSteps.end()) m_laterSteps.erase(m_laterSteps.begin(), at + 1);
  }
  Refresh();
  if (first) StartTicking();
}

// Only recorded: a block comes every few milliseconds on a fast
// programmer, and the ticker shows the figures often enough.
void TransferTime::Progress(std::uint64_t done, std::uint64_t reference) {
  std::lock_guard lock(m_mutex);
  m_done = done;
  m_reference = reference;
}

// A question asked before the first step is no command's time at all.
void TransferTime::Pause() {
  std::lock_guard lock(m_mutex);
  if (m_timing && !m_pausedSince) m_pausedSince = m_clock->Now();
}

void TransferTime::Resume() {
  std::lock_guard lock(m_mutex);
  if (!m_pausedSince) return;
  const auto waited = m_clock->Now() - *m_pausedSince;
  m_pausedSince.reset();
  m_commandPaused += waited;
  m_stepPaused += waited;
}

void TransferTime::Refresh() {
  std::string text;
  {
    std::lock_guard lock(m_mutex);
    if (!m_timing) return;
    text = TransferTimeText(CommandSeconds(), m_done, m_reference, StepSeconds(), LaterSeconds());
  }
  m_show(text);
}

void TransferTime::StartTicking() {
  std::shared_ptr<TickClock> clock;
  {
    std::lock_guard lock(m_mutex);
    clock = m_ticking = m_clock;
  }
  clock->StartTicking([this] { Refresh(); });
}

// Not under m_mutex: a tick running now takes it.
void TransferTime::StopTicking() {
  std::shared_ptr<TickClock> clock;
  {
    std::lock_guard lock(m_mutex);
    clock = std::move(m_ticking);
  }
  if (clock) clock->StopTicking();
}

}  // namespace brevix::app
