#include "app/tools/find_session.h"

namespace brevix::app {
namespace {

// The wait at a hit looks for shutdown at this period.
constexpr std::uint32_t kHitWaitSliceMs = 500;

}  // namespace

void FindSession::Press(OperationWorker& worker, const std::string& pattern, bool firstPress) {
  std::lock_guard lock(mutex_);
  pattern_ = pattern;
  const bool queued = requested_ != started_;
  if (firstPress || (!running_ && !queued)) {
    StartLocked(worker);
  } else if (queued) {
    // Still waiting behind another command; the newest pattern is the one
    // it will take. Asking again is harmless and survives a lost request.
    worker.StartCommand(CMD_FIND);
  } else if (pattern != lastPattern_) {
    StartLocked(worker);
  } else if (atHit_) {
    atHit_ = false;
    worker.ExchangeCommandCode(FIND_NEXT);
  }
  lastPattern_ = pattern;
}

void FindSession::Close(OperationWorker& worker) {
  std::lock_guard lock(mutex_);
  StopLocked(worker);
  requested_ = started_;
}

std::string FindSession::LastPattern() const {
  std::lock_guard lock(mutex_);
  return lastPattern_;
}

// Holding the lock keeps a running search from ending, so the worker is
// still busy with it when the slot is written.
void FindSession::StopLocked(OperationWorker& worker) {
  if (!running_) return;
  atHit_ = false;
  worker.ExchangeCommandCode(FIND_STOP);
}

void FindSession::StartLocked(OperationWorker& worker) {
  StopLocked(worker);
  ++requested_;
  worker.StartCommand(CMD_FIND);
}

std::optional<std::string> FindSession::Begin() {
  std::lock_guard lock(mutex_);
  if (requested_ == started_) return std::nullopt;
  started_ = requested_;
  running_ = true;
  atHit_ = false;
  return pattern_;
}

bool FindSession::EnterHit(OperationWorker& worker) {
  std::lock_guard lock(mutex_);
  const std::uint8_t old = worker.ExchangeCommandCode(FIND_AT_HIT);
  if (old == FIND_STOP || requested_ != started_) return false;
  atHit_ = true;
  return true;
}

bool FindSession::WaitAtHit(OperationWorker& worker) {
  const auto decided = [](std::uint8_t code) { return code == FIND_NEXT || code == FIND_STOP; };
  while (!worker.WaitForCommandCode(decided, kHitWaitSliceMs)) {
    if (worker.StopRequested()) return false;
  }
  std::lock_guard lock(mutex_);
  atHit_ = false;
  return worker.CommandCode() == FIND_NEXT && requested_ == started_;
}

bool FindSession::StopWanted(OperationWorker& worker) {
  if (worker.StopRequested()) return true;
  std::lock_guard lock(mutex_);
  return requested_ != started_ || worker.CommandCode() == FIND_STOP;
}

void FindSession::End() {
  std::lock_guard lock(mutex_);
  running_ = false;
  atHit_ = false;
}

bool FindSession::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool FindSession::AtHit() const {
  std::lock_guard lock(mutex_);
  return atHit_;
}

}  // namespace brevix::app
