// Inside a Port: its state and the helpers the port's files share. Every
// function here expects the state's mutex to be held.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <termios.h>

#include "platform/serial/records.h"
#include "platform/serial/status.h"
#include "platform/serial/transfer_timing.h"
#include "platform/serial/wake_fd.h"

namespace brevix::platform::serial {

using SteadyClock = std::chrono::steady_clock;

// One overlapped transfer of one direction.
struct TransferSlot {
  enum class Phase { idle, pending, finished };
  Phase phase = Phase::idle;
  std::uint8_t* into = nullptr;        // reads
  const std::uint8_t* from = nullptr;  // writes
  std::uint32_t size = 0;
  std::uint32_t done = 0;
  Status result = Status::ok;
  SteadyClock::time_point started{};
  std::optional<SteadyClock::time_point> lastByte;  // reads
  ReadRule rule;                                     // reads
  COMMTIMEOUTS timeouts{};                           // the ones it runs with
  std::optional<SteadyClock::time_point> deadline;  // writes
  WakeFd wake;  // signalled when the transfer ends
};

// The driver's error counters (TIOCGICOUNT).
struct LineCounters {
  std::uint32_t frame = 0, overrun = 0, parity = 0, brk = 0, bufferOverrun = 0;
};
std::optional<LineCounters> readLineCounters(int fd);
// CE_* flags for the counters that moved from `before` to `after`.
std::uint32_t lineErrors(const LineCounters& before, const LineCounters& after);

struct PortState {
  std::mutex mutex;
  std::condition_variable waitersLeft;
  int fd = -1;
  std::string path;
  bool closing = false;
  int waiters = 0;  // threads inside a poll with the mutex released

  DCB shadow{};
  // The terminal settings found at open, put back at close.
  termios original{};
  COMMTIMEOUTS timeouts{};
  std::uint32_t inQueueSize = 0;
  std::uint32_t outQueueSize = 0;

  std::uint32_t eventMask = 0;
  bool eventWaiting = false;
  std::uint64_t maskChanges = 0;
  std::uint64_t cancels = 0;
  WakeFd eventWake;
  // Empty when the driver keeps no error counters.
  std::optional<LineCounters> errorBase;
  // False only once clearing it has succeeded (and no one set it since):
  // another program may have left it on before the open.
  bool breakMayBeOn = true;

  TransferSlot reading;
  TransferSlot writing;

  // Bytes taken from the device beyond what a read asked for, ahead of
  // what the device still holds: a read that needs a few bytes more takes
  // all there are, so the next read finds them without a wait. They count
  // as the input queue's.
  static constexpr std::uint32_t kReadAhead = 4096;
  std::array<std::uint8_t, kReadAhead> ahead{};
  std::uint32_t aheadBegin = 0;
  std::uint32_t aheadCount = 0;

  bool usable() const { return fd >= 0 && !closing; }
  TransferSlot& slot(bool read) { return read ? reading : writing; }
};

void finish(TransferSlot& slot, Status status);
// Moves what data can move now without waiting. An empty read looks the
// same as a hang-up in raw mode; `probeHangUp` false leaves telling them
// apart to a poll that follows (it reports the hang-up).
void pumpRead(PortState& state, bool probeHangUp = true);
void pumpWrite(PortState& state);
inline void pumpBoth(PortState& state) {
  pumpRead(state);
  pumpWrite(state);
}
// Bytes of the running write that the kernel has not taken yet.
std::uint32_t unsentBytes(const PortState& state);
// The device hung up (the other end of a pty closed, a USB adapter gone).
bool hungUp(int fd);

// Polls the port for `events` and `wakeFd` for up to `timeoutMs`, with the
// mutex released meanwhile; returns the port's revents (0 on time-out,
// POLLNVAL when the port is closing).
short pollReleased(PortState& state, std::unique_lock<std::mutex>& lock, short events,
                   WakeFd& wake, int timeoutMs);
// Milliseconds from now until `until`, rounded up and clamped for poll.
int pollTimeout(SteadyClock::time_point now, SteadyClock::time_point until);

}  // namespace brevix::platform::serial
