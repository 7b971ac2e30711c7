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
    : m_runner(std::move(runner)), m_busyListener(std::move(busy)) {}

OperationWorker::~OperationWorker() {
  if (StopAndJoin(kShutdownJoinMs)) return;
  // The thread still runs code that uses this object; ending the process is
  // the only safe way out.
  std::fputs("qarm_brevix: the operation worker did not stop\n", stderr);
  std::_Exit(EXIT_FAILURE);
}

bool OperationWorker::Start(std::uint8_t firstCommand) {
  {
    std::lock_guard lock(m_mutex);
    RequestLocked(firstCommand);
  }
  m_thread = platform::Thread::start([this] { Run(); });
  return m_thread.running();
}

bool OperationWorker::StartCommand(std::uint8_t code) {
  std::lock_guard lock(m_mutex);
  if (m_busy || m_requested) {
    if (code != CMD_FIND) return false;
    m_findQueued = true;
    return true;
  }
  RequestLocked(code);
  return true;
}

// A request not yet taken up is the user's: the notification only counts,
// like one that arrives while a command runs.
void OperationWorker::DeviceChanged() {
  std::lock_guard lock(m_mutex);
  ++m_deviceChangeCount;
  m_deviceChangePending = true;
  if (!m_busy && !m_requested) RequestLocked(CMD_DETECT_QUIET);
}

void OperationWorker::RequestLocked(std::uint8_t code) {
  m_commandCode = code;
  m_requested = true;
  SetChipBusyLocked(code != CMD_FIND);
  m_changed.notify_all();
}

void OperationWorker::SetChipBusyLocked(bool busy) {
  if (busy == m_chipBusy) return;
  m_chipBusy = busy;
  if (m_busyListener) m_busyListener(busy);
}

bool OperationWorker::ChipCommandBusy() {
  std::lock_guard lock(m_mutex);
  return m_chipBusy;
}

std::uint8_t OperationWorker::CommandCode() {
  std::lock_guard lock(m_mutex);
  return m_commandCode;
}

std::uint8_t OperationWorker::ExchangeCommandCode(std::uint8_t code) {
  std::lock_guard lock(m_mutex);
  const std::uint8_t old = std::exchange(m_commandCode, code);
  if (!m_busy && code != CMD_IDLE) {
    m_requested = true;
    SetChipBusyLocked(code != CMD_FIND);
  }
  m_changed.notify_all();
  return old;
}

bool OperationWorker::WaitForCommandCode(const std::function<bool(std::uint8_t)>& ready,
                                         std::uint32_t timeoutMs) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_stopWorker || ready(m_commandCode); }) &&
         !m_stopWorker;
}

bool OperationWorker::StopRequested() {
  std::lock_guard lock(m_mutex);
  return m_stopWorker;
}

bool OperationWorker::Idle() const { return !m_busy && !m_requested && !m_findQueued; }

bool OperationWorker::IsIdle() {
  std::lock_guard lock(m_mutex);
  return Idle();
}

bool OperationWorker::WaitIdle(std::uint32_t timeoutMs) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return Idle(); });
}

int OperationWorker::DeviceChangeCount() {
  std::lock_guard lock(m_mutex);
  return m_deviceChangeCount;
}

bool OperationWorker::StopAndJoin(std::uint32_t timeoutMs) {
  {
    std::lock_guard lock(m_mutex);
    m_stopWorker = true;
    m_changed.notify_all();
  }
  // Outside the slot's lock: the prompts that give up run their callbacks here.
  m_stop.request_stop();
  if (!m_thread.running()) return true;
  return m_thread.join(timeoutMs);
}

void OperationWorker::Run() {
  const ui::PromptStopScope prompts(m_stop.get_token());
  std::unique_lock lock(m_mutex);
  while (!m_stopWorker) {
    if (!m_requested) {
      m_changed.wait_for(lock, kParkSlice, [&] { return m_stopWorker || m_requested; });
      continue;
    }
    RunCycle(lock);
  }
}

// One turn of the slot: run the command, settle the device changes that
// came in meanwhile, then take the next request or park at CMD_IDLE. A
// change during a command that failed is looked at once it ends (the
// status would say "read failed" for a programmer long gone); otherwise
// the counting rule decides, and a success keeps its status line.
void OperationWorker::RunCycle(std::unique_lock<std::mutex>& lock) {
  const std::uint8_t code = m_commandCode;
  m_requested = false;
  m_busy = true;
  lock.unlock();
  const bool succeeded = m_runner(code);
  lock.lock();
  m_busy = false;

  if (m_deviceChangePending && !succeeded) {
    m_deviceChangePending = false;
    m_deviceChangeCount = 0;
    RequestLocked(CMD_DETECT_QUIET);
    return;
  }
  if (m_deviceChangePending) {
    m_deviceChangeCount = FoldDeviceChangeCount(m_deviceChangeCount);
    const bool again = m_deviceChangeCount >= kDeviceChangeRepeatCount;
    m_deviceChangeCount = 0;
    if (again) {
      // Pending stays set: the repeated detection settles the count again.
      RequestLocked(CMD_DETECT_QUIET);
      return;
    }
    m_deviceChangePending = false;
  }
  if (m_findQueued) {
    m_findQueued = false;
    RequestLocked(CMD_FIND);
    return;
  }
  m_commandCode = CMD_IDLE;
  SetChipBusyLocked(false);
  m_changed.notify_all();
}

}  // namespace brevix::app
