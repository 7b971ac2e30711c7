#include "app/window/transfer_time.h"

#include "app/chip/transfer_figures.h"

namespace brevix::app {

TransferTime::TransferTime(Show show, Now now) : m_show(std::move(show)), m_now(std::move(now)) {}

TransferTime::~TransferTime() { StopTicking(); }

double TransferTime::Since(TimePoint start) const {
  return std::chrono::duration<double>(m_now() - start).count();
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
    const TimePoint now = m_now();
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
  if (m_interval.count() <= 0) return;
  const std::chrono::milliseconds interval = m_interval;
  m_ticker = std::jthread([this, interval](std::stop_token stop) {
    std::mutex sleep;
    std::unique_lock lock(sleep);
    while (!m_wake.wait_for(lock, stop, interval, [] { return false; })) {
      if (stop.stop_requested()) return;
      Refresh();
    }
  });
}

void TransferTime::StopTicking() {
  if (!m_ticker.joinable()) return;
  m_ticker.request_stop();
  m_ticker.join();
}

}  // namespace brevix::app
