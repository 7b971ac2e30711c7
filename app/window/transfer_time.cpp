#include "app/window/transfer_time.h"

#include "app/chip/transfer_figures.h"

namespace brevix::app {

TransferTime::TransferTime(Show show, std::shared_ptr<TickClock> clock)
    : m_show(std::move(show)), m_clock(std::move(clock)) {}

TransferTime::~TransferTime() { StopTicking(); }

void TransferTime::UseClock(std::shared_ptr<TickClock> clock) {
  StopTicking();
  std::lock_guard lock(m_mutex);
  m_clock = std::move(clock);
}

// With m_mutex held.
double TransferTime::Since(TimePoint start) const {
  return std::chrono::duration<double>(m_clock->Now() - start).count();
}

void TransferTime::BeginCommand() {
  StopTicking();
  {
    std::lock_guard lock(m_mutex);
    m_timing = false;
    m_done = m_reference = 0;
  }
  m_show("");
}

void TransferTime::EndCommand() {
  StopTicking();
  std::string text;
  {
    std::lock_guard lock(m_mutex);
    if (m_timing) text = TimeTakenText(Since(m_commandBegun));
    m_timing = false;
  }
  m_show(text);
}

// The clock starts at the first step, not at the command: a question the
// command asks first (Auto's "erase?") is the user's time, not the chip's.
void TransferTime::BeginStep() {
  bool first = false;
  {
    std::lock_guard lock(m_mutex);
    const TimePoint now = m_clock->Now();
    first = !m_timing;
    if (first) m_commandBegun = now;
    m_timing = true;
    m_stepBegun = now;
    m_done = m_reference = 0;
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

void TransferTime::Refresh() {
  std::string text;
  {
    std::lock_guard lock(m_mutex);
    if (!m_timing) return;
    text = TransferTimeText(Since(m_commandBegun), m_done, m_reference, Since(m_stepBegun));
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
