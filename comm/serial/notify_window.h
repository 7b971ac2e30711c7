// The hidden notification window that carries out the serial channel's
// polled transfers. It belongs to the thread that started the first polled
// transfer: its timer (every pollPeriod ms) watches the ports' queues, moves
// the data and calls the callers back, all on that thread and only while it
// dispatches messages (platform/message_queue.h).
//
// A request is prepared in the channel's request record and posted, so the
// requester returns before the window has taken it; a cancel is sent, so the
// canceller waits (bounded) until the window has dropped the transfer.
#pragma once

#include <cstdint>

#include "comm/misc_comm_api.h"
#include "platform/message_queue.h"

namespace brevix::comm {

constexpr std::uint32_t WM_COMM_POLL_START = 0x610;   // lParam: the request record
constexpr std::uint32_t WM_COMM_POLL_CANCEL = 0x611;  // wParam: the channel number
constexpr std::uintptr_t kNotifyTimerId = 1;

// One polled transfer. A record is a read when its read marker is not
// negative, a write otherwise.
struct SerialPollRecord {
  std::int32_t channelNumber = -1;  // -1: a free record
  void* buffer = nullptr;
  std::uint32_t length = 0;
  std::uint32_t target = 0;  // read: bytes to wait for; write: bytes to send
  std::uint32_t queued = 0;  // write: bytes handed to the port so far
  MISCCallback callback = nullptr;
  std::int32_t readMarker = -1;
  std::int32_t writeMarker = -1;
  std::uint16_t tag = 0;
  std::uint32_t tickLimit = 0;
  std::uint32_t ticks = 0;
  std::uint64_t request = 0;  // the channel's count of requests when this one was posted

  bool IsFree() const { return channelNumber < 0; }
  bool IsRead() const { return readMarker >= 0; }
};

// Posts `request` (for an open channel) to the window, creating the window
// on the calling thread when there is none. On failure reports 404
// ("Set up COM notify window fail!") and returns false. Either way it shows
// a pending error as the error mode asks.
bool PostPollRequest(const SerialPollRecord& request);

// Drops the channel's polled transfer, without a callback, when the window
// may hold one (posted and not yet ended); waits until the window has done
// so (bounded). Without such a transfer nothing is sent, so a thread that
// does not own the window never waits for its owner to dispatch.
void CancelPolledTransfer(std::int32_t channelNumber);
// Whether a polled transfer of the channel was posted and not yet ended.
bool MayHoldPolledTransfer(std::int32_t channelNumber);

}  // namespace brevix::comm
