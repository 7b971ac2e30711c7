#include "app/tools/find_session.h"

namespace brevix::app {
namespace {

// The wait at a hit looks for shutdown at this period.
constexpr std::uint32_t kHitWaitSliceMs = 500;

}  // namespace

void FindSession::Press(OperationWorker& worker, const std::string& pattern, bool firstPress) {
  std::lock_guard lock(m_mutex);
  m_pattern = pattern;
  const bool queued = m_requested != m_started;
  if (firstPress || (!m_running && !queued)) {
    StartLocked(worker);
  } else if (queued) {
    // Still waiting behind another command; the newest pattern is the one
    // it will take. Asking again is harmless and survives a lost request.
    worker.StartCommand(CMD_FIND);
  } else if (pattern != m_lastPattern) {
    StartLocked(worker);
  } else if (m_atHit) {
    m_atHit = false;
    worker.ExchangeCommandCode(FIND_NEXT);
  }
  m_lastPattern = pattern;
}

void FindSession::Close(OperationWorker& worker) {
  std::lock_guard lock(m_mutex);
  StopLocked(worker);
  m_requested = m_started;
}

std::string FindSession::LastPattern() const {
  std::lock_guard lock(m_mutex);
  return m_lastPattern;
}

// Holding the lock keeps a running search from ending, so the worker is
// still busy with it when the slot is written.
void FindSession::StopLocked(OperationWorker& worker) {
  if (!m_running) return;
  m_atHit = false;
  worker.ExchangeCommandCode(FIND_STOP);
}

void FindSession::StartLocked(OperationWorker& worker) {
  StopLocked(worker);
  ++m_requested;
  worker.StartCommand(CMD_FIND);
}

std::optional<std::string> FindSession::Begin() {
  std::lock_guard lock(m_mutex);
  if (m_requested == m_started) return std::nullopt;
  m_started = m_requested;
  m_running = true;
  m_atHit = false;
  return m_pattern;
}

bool FindSession::EnterHit(OperationWorker& worker) {
  std::lock_guard lock(m_mutex);
  const std::uint8_t old = worker.ExchangeCommandCode(FIND_AT_HIT);
  if (old == FIND_STOP || m_requested != m_started) return false;
  m_atHit = true;
  return true;
}

bool FindSession::WaitAtHit(OperationWorker& worker) {
  const auto decided = [](std::uint8_t code) { return code == FIND_NEXT || code == FIND_STOP; };
  while (!worker.WaitForCommandCode(decided, kHitWaitSliceMs)) {
    if (worker.StopRequested()) return false;
  }
  std::lock_guard lock(m_mutex);
  m_atHit = false;
  return worker.CommandCode() == FIND_NEXT && m_requested == m_started;
}

bool FindSession::StopWanted(OperationWorker& worker) {
  if (worker.StopRequested()) return true;
  std::lock_guard lock(m_mutex);
  return m_requested != m_started || worker.CommandCode() == FIND_STOP;
}

void FindSession::End() {
  std::lock_guard lock(m_mutex);
  m_running = false;
  m_atHit = false;
}

bool FindSession::Running() const {
  std::lock_guard lock(m_mutex);
  return m_running;
}

bool FindSession::AtHit() const {
  std::lock_guard lock(m_mutex);
  return m_atHit;
}

}  // namespace brevix::app
