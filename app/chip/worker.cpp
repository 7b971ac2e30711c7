#include "app/chip/worker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

// An idle worker re-checks its slot at this period even without a wake-up.
constexpr auto kParkSlice = std::chrono::seconds(1);
// Device calls are bounded by the library's own time-outs, well below this.
constexpr std::uint32_t kShutdownJoinMs = 60000;

}  // namespace

int FoldDeviceChangeCount(int count) {
  const int rest = count % kDeviceChangeRepeatCount;
  if (count > kDeviceChangeRepeatCount && (rest == 16 || rest == 32)) return rest;
  return count;
}

OperationWorker::OperationWorker(CommandRunner runner, BusyListener busy)
    : runner_(std::move(runner)), busyListener_(std::move(busy)) {}

OperationWorker::~OperationWorker() {
  if (StopAndJoin(kShutdownJoinMs)) return;
  // The thread still runs code that uses this object; ending the process is
  // the only safe way out.
  std::fputs("qarm_brevix: the operation worker did not stop\n", stderr);
  std::_Exit(EXIT_FAILURE);
}

bool OperationWorker::Start(std::uint8_t firstCommand) {
  {
    std::lock_guard lock(mutex_);
    RequestLocked(firstCommand);
  }
  thread_ = platform::Thread::start([this] { Run(); });
  return thread_.running();
}

bool OperationWorker::StartCommand(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  if (busy_ || requested_) {
    if (code != CMD_FIND) return false;
    findQueued_ = true;
    return true;
  }
  RequestLocked(code);
  return true;
}

// A request not yet taken up is the user's: the notification only counts,
// like one that arrives while a command runs.
void OperationWorker::DeviceChanged() {
  std::lock_guard lock(mutex_);
  ++m_deviceChangeCount;
  m_deviceChangePending = 1;
  if (!busy_ && !requested_) RequestLocked(CMD_DETECT_QUIET);
}

void OperationWorker::RequestLocked(std::uint8_t code) {
  m_commandCode = code;
  requested_ = true;
  SetChipBusyLocked(code != CMD_FIND);
  changed_.notify_all();
}

void OperationWorker::SetChipBusyLocked(bool busy) {
  if (busy == chipBusy_) return;
  chipBusy_ = busy;
  if (busyListener_) busyListener_(busy);
}

bool OperationWorker::ChipCommandBusy() {
  std::lock_guard lock(mutex_);
  return chipBusy_;
}

std::uint8_t OperationWorker::CommandCode() {
  std::lock_guard lock(mutex_);
  return m_commandCode;
}

std::uint8_t OperationWorker::ExchangeCommandCode(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  const std::uint8_t old = std::exchange(m_commandCode, code);
  if (!busy_ && code != CMD_IDLE) {
    requested_ = true;
    SetChipBusyLocked(code != CMD_FIND);
  }
  changed_.notify_all();
  return old;
}

bool OperationWorker::WaitForCommandCode(const std::function<bool(std::uint8_t)>& ready,
                                         std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_stopWorker != 0 || ready(m_commandCode); }) &&
         m_stopWorker == 0;
}

bool OperationWorker::StopRequested() {
  std::lock_guard lock(mutex_);
  return m_stopWorker != 0;
}

bool OperationWorker::Idle() const { return !busy_ && !requested_ && !findQueued_; }

bool OperationWorker::IsIdle() {
  std::lock_guard lock(mutex_);
  return Idle();
}

bool OperationWorker::WaitIdle(std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return Idle(); });
}

int OperationWorker::DeviceChangeCount() {
  std::lock_guard lock(mutex_);
  return m_deviceChangeCount;
}

bool OperationWorker::StopAndJoin(std::uint32_t timeoutMs) {
  {
    std::lock_guard lock(mutex_);
    m_stopWorker = 1;
    changed_.notify_all();
  }
  // Outside the slot's lock: the prompts that give up run their callbacks here.
  stop_.request_stop();
  if (!thread_.running()) return true;
  return thread_.join(timeoutMs);
}

void OperationWorker::Run() {
  const ui::PromptStopScope prompts(stop_.get_token());
  std::unique_lock lock(mutex_);
  while (m_stopWorker == 0) {
    if (!requested_) {
      changed_.wait_for(lock, kParkSlice, [&] { return m_stopWorker != 0 || requested_; });
      continue;
    }
    RunCycle(lock);
  }
}

// One turn of the slot: run the command, settle the device changes that
// came in meanwhile, then take the next request or park at CMD_IDLE.
void OperationWorker::RunCycle(std::unique_lock<std::mutex>& lock) {
  const std::uint8_t code = m_commandCode;
  requested_ = false;
  busy_ = true;
  lock.unlock();
  runner_(code);
  lock.lock();
  busy_ = false;

  if (m_deviceChangePending != 0) {
    m_deviceChangeCount = FoldDeviceChangeCount(m_deviceChangeCount);
    const bool again = m_deviceChangeCount >= kDeviceChangeRepeatCount;
    m_deviceChangeCount = 0;
    if (again) {
      // Pending stays set: the repeated detection settles the count again.
      RequestLocked(CMD_DETECT_QUIET);
      return;
    }
    m_deviceChangePending = 0;
  }
  if (findQueued_) {
    findQueued_ = false;
    RequestLocked(CMD_FIND);
    return;
  }
  m_commandCode = CMD_IDLE;
  SetChipBusyLocked(false);
  changed_.notify_all();
}

}  // namespace brevix::app
