// Polled transfers: one poll thread per transfer repeats the announced
// transfer every interval until it succeeds or the time-out passes, then
// marks the poll context idle and calls back. A claim stops it.
#include <exception>

#include "comm/core/report.h"
#include "comm/core/string_table.h"
#include "comm/ice/usb_ice.h"

namespace brevix::comm {

std::int32_t CUsbIceComm::PollRead(void* buffer, std::uint32_t length, std::uint32_t param,
                                   MISCCallback callback, std::uint32_t tag,
                                   std::uint32_t intervalMs, std::uint32_t timeoutMs) {
  const std::int32_t started =
      StartPoll(kPollReadDirection, buffer, length, param, callback, tag, intervalMs, timeoutMs);
  if (started == 0) ReportOwnMessage(kMsgReadError);
  return started;
}

std::int32_t CUsbIceComm::PollWrite(void* buffer, std::uint32_t length, std::uint32_t param,
                                    MISCCallback callback, std::uint32_t tag,
                                    std::uint32_t intervalMs, std::uint32_t timeoutMs) {
  const std::int32_t started =
      StartPoll(kPollWriteDirection, buffer, length, param, callback, tag, intervalMs, timeoutMs);
  if (started == 0) ReportOwnMessage(kMsgWriteError);
  return started;
}

bool CUsbIceComm::StopPoll(int idleWaits) {
  pollContext.SetStopRequested(1);
  stopWake.set();
  bool idle = false;
  for (int wait = 0; wait < idleWaits && !idle; ++wait) idle = pollContext.WaitIdle();
  if (idle) ReapPollThread();
  return idle;
}

void CUsbIceComm::ReapPollThread() {
  platform::Thread finished;
  {
    std::lock_guard guard(threadLock);
    finished = std::move(pollThread);
  }
  if (!finished.running()) return;
  // A callback that claims its own channel runs on the thread to be reaped.
  if (finished.id() == platform::currentThreadId()) {
    finished.detach();
    return;
  }
  // Idle already: only the callback may still run, and it touches nothing
  // of the channel's, so one that takes too long is let go.
  if (!finished.join(CommContext::kDefaultWaitTimeoutMs)) finished.detach();
}

std::int32_t CUsbIceComm::StartPoll(std::uint32_t direction, void* buffer, std::uint32_t length,
                                    std::uint32_t param, MISCCallback callback, std::uint32_t tag,
                                    std::uint32_t intervalMs, std::uint32_t timeoutMs) {
  if (IsOpen() == 0 || !Claim()) return 0;
  pollContext.SetOwner(this);
  pollContext.SetChannelNumber(channelNumber);
  pollContext.SetDirection(direction);
  const PollRequest request{buffer,     length,   param, callback, static_cast<std::uint16_t>(tag),
                            intervalMs, timeoutMs};
  if (!pollContext.SetRequest(&request)) return 0;
  // Busy before the thread exists, so that a claim made as soon as this
  // returns cannot take the context for idle and miss the poll.
  if (!pollContext.BeginPoll()) return 0;
  stopWake.reset();
  platform::Thread started;
  try {
    started = platform::Thread::start([this] { RunPoll(); });
  } catch (const std::exception&) {
  }
  if (!started.running()) {
    pollContext.SetStopRequested(1);
    pollContext.SetCompleted(1);
    pollContext.SignalIdle();
    return 0;
  }
  // Returns once the thread runs: its first steps set up its thread-local
  // state under the loader's lock, which an unload of the library holds
  // while it closes the channel and waits for this thread.
  started.id();
  std::lock_guard guard(threadLock);
  pollThread = std::move(started);
  return 1;
}

void CUsbIceComm::RunPoll() {
  PollRequest request{};
  const bool haveRequest = pollContext.GetRequest(&request);
  const std::uint32_t direction = pollContext.GetDirection();
  CMiscComm* owner = pollContext.GetOwner();
  if (!haveRequest || owner == nullptr || owner->IsOpen() == 0) pollContext.SetStopRequested(1);
  std::uint64_t elapsed = 0;
  while (pollContext.GetCompleted() == 0 && pollContext.GetStopRequested() == 0) {
    const std::uint32_t cycleStart = platform::tickCount();
    stopWake.wait(request.intervalMs);
    // A claim came during the pause: the device is no longer ours.
    if (pollContext.GetStopRequested() != 0) break;
    PollAttempt(direction, request);
    elapsed += platform::ticksBetween(cycleStart, platform::tickCount());
    if (elapsed > request.timeoutMs) pollContext.SetStopRequested(1);
  }
  const UsbPollResult result{request.tag, static_cast<std::uint16_t>(pollContext.GetResultCode()),
                             pollContext.GetCursor(), pollContext.GetRemaining(), request.callback};
  const bool completed = pollContext.GetCompleted() != 0;
  pollContext.SignalIdle();
  // From here on the channel may be claimed, closed or polled again.
  if (completed && request.callback != nullptr) {
    reinterpret_cast<MISCUsbPollCallback>(request.callback)(&result);
  }
}

void CUsbIceComm::PollAttempt(std::uint32_t direction, const PollRequest& request) {
  if (direction == kPollReadDirection) {
    std::uint32_t available = 0;
    std::uint32_t received = 0;
    const bool read = ReadAnnounced(request.buffer, request.length, &available, &received);
    pollContext.SetCursor(received);
    pollContext.SetRemaining(available - received);
    if (read && (request.length == 0 || available >= 1)) pollContext.SetCompleted(1);
    return;
  }
  std::uint32_t sent = 0;
  const bool written = WriteAnnounced(request.buffer, request.length, &sent);
  pollContext.SetCursor(sent);
  pollContext.SetRemaining(request.length - sent);
  if (written) pollContext.SetCompleted(1);
}

}  // namespace brevix::comm
