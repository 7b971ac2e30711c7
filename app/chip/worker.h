// OperationWorker: the one thread that runs chip commands, fed through a
// single command slot. The slot is guarded by a mutex and a condition
// variable, so no request is lost to a race with the worker parking.
//
// One command at a time, literally: a request made while a command runs or
// waits to run is refused, so a second key can never run a command the
// user did not see coming (an erase after a burn). Two kinds of request
// wait their turn instead: the quiet detection after device changes (by
// the counting rule) and a data search, which changes nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

#include "app/chip/commands.h"
#include "platform/thread.h"

namespace brevix::app {

// The count at which a detection that was busy while devices kept changing
// runs once more.
inline constexpr int kDeviceChangeRepeatCount = 48;

// Folds the device-change count by the rule of the worker cycle: the count
// left after folding; 48 or more means the quiet detection runs again.
int FoldDeviceChangeCount(int count);

class OperationWorker {
 public:
  // Runs one command; false when a chip command ran and failed.
  using CommandRunner = std::function<bool(std::uint8_t code)>;
  // Told, under the slot's lock, when chip commands begin to run (true) and
  // when the slot falls idle again (false): what the window must not change
  // under a command is locked and unlocked in step with the slot itself.
  using BusyListener = std::function<void(bool busy)>;

  explicit OperationWorker(CommandRunner runner, BusyListener busy = {});
  ~OperationWorker();  // stops and joins
  OperationWorker(const OperationWorker&) = delete;
  OperationWorker& operator=(const OperationWorker&) = delete;

  // Creates the thread, which runs `firstCommand` at once.
  bool Start(std::uint8_t firstCommand);

  // Asks for a command. An idle worker starts it at once; false when it
  // was refused because a command runs or waits to run. A data search is
  // never refused: it waits for the current command.
  bool StartCommand(std::uint8_t code);

  // One device-change notification: counts it and, when idle, starts the
  // quiet detection. While busy it only counts; the cycle's end decides:
  // after a command that failed it runs the quiet detection, otherwise the
  // counting rule says whether a detection runs once more.
  void DeviceChanged();

  // A chip command (anything but the data search) runs or waits to run.
  bool ChipCommandBusy();

  // The slot as a running command may steer it (the data search): reads
  // and writes take the slot's lock and wake whoever waits on it. Writing a
  // command code to an idle worker starts that command.
  std::uint8_t CommandCode();
  std::uint8_t ExchangeCommandCode(std::uint8_t code);
  // Waits until `ready(code)` or shutdown; false when `timeoutMs` passed first.
  bool WaitForCommandCode(const std::function<bool(std::uint8_t)>& ready, std::uint32_t timeoutMs);

  // True once shutdown has begun; long commands check it between steps.
  // The worker thread's prompts give up then (ui::PromptStopScope), so a
  // command waiting for the window thread never holds up a window thread
  // that waits for the command.
  bool StopRequested();

  // Waits until the worker is parked with nothing to do.
  bool WaitIdle(std::uint32_t timeoutMs);
  bool IsIdle();

  // Shutdown: the worker ends after its current step; waits for it.
  bool StopAndJoin(std::uint32_t timeoutMs);

  // Exposed for tests and the status of a running command.
  int DeviceChangeCount();

 private:
  void Run();
  void RunCycle(std::unique_lock<std::mutex>& lock);
  bool Idle() const;
  // Puts `code` into the idle slot to be run; the lock is held.
  void RequestLocked(std::uint8_t code);
  void SetChipBusyLocked(bool busy);

  CommandRunner m_runner;
  BusyListener m_busyListener;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::uint8_t m_commandCode = 0;
  bool m_stopWorker = false;
  bool m_deviceChangePending = false;
  std::int32_t m_deviceChangeCount = 0;
  bool m_busy = false;        // a cycle runs
  bool m_requested = false;   // m_commandCode waits to be run
  bool m_findQueued = false;  // a data search waits for the current command
  bool m_chipBusy = false;    // as last told to the busy listener
  std::stop_source m_stop;
  platform::Thread m_thread;
};

}  // namespace brevix::app
