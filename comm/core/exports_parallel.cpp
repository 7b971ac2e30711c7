// The parallel-only exports. On another kind of channel they only say
// whether it is open (MISCGetHWID, in the firmware exports, answers 0).
#include <cstdint>
#include <cstring>

#include "comm/core/channel_ops.h"
#include "comm/core/comm_log.h"
#include "comm/core/export_frame.h"
#include "comm/misc_comm_api.h"
#include "comm/core/report.h"
#include "comm/core/string_table.h"

using namespace brevix::comm;

namespace {

// Room for four 32-bit values; ReplyStatus reads the last of them, in bytes 12 to 15.
constexpr std::size_t kTimeoutReplySize = 16;

// Null when the channel does not implement the parallel operations. The pointer owns nothing, so
// use it only while the ChannelUse it came from is in scope.
ParallelChannelOps* AsParallel(CMiscComm* channel) {
  return dynamic_cast<ParallelChannelOps*>(channel);
}

// The frame shared by the two Next exports: op runs with the channel held, and a stale handle
// gives 0 without running it. An open channel of another kind answers 1 although nothing was
// transferred. No log line is written.
template <typename Op>
int32_t NextTransfer(int32_t handle, Op op) {
  return Guarded<int32_t>(0, [&] {
    ClearPendingError();
    const ChannelUse channel = FindOpenChannel(handle);
    int32_t result = 0;
    if (channel != nullptr) {
      ParallelChannelOps* parallel = AsParallel(channel.get());
      result = parallel != nullptr ? op(*parallel) : (channel->IsOpen() != 0 ? 1 : 0);
    }
    ShowPendingError();
    return result;
  });
}

// The driver's status word: the low 16 bits of the reply's fourth value.
uint32_t ReplyStatus(const std::uint8_t (&reply)[kTimeoutReplySize]) {
  // Copied byte by byte because the array has no alignment for a 32-bit read. On a little-endian
  // machine the bytes 34 12 00 80 make 0x80001234, and 0x1234 is returned.
  std::uint32_t fourth = 0;
  std::memcpy(&fourth, reply + 12, sizeof fourth);
  return fourth & 0xFFFFu;
}

}  // namespace

extern "C" {

// Takes length before buffer, the reverse of MISCPollReadComm, and keeps that order when it calls
// the channel.
MISC_API int32_t MISCNextReadComm(int32_t handle, uint32_t length, void* buffer, uint32_t param,
                                  MISCCallback callback, uint32_t tag, uint32_t intervalMs,
                                  uint32_t timeoutMs) {
  return NextTransfer(handle, [&](ParallelChannelOps& p) {
    return p.NextRead(length, buffer, param, callback, tag, intervalMs, timeoutMs);
  });
}

MISC_API int32_t MISCNextWriteComm(int32_t handle, uint32_t length, void* buffer, uint32_t param,
                                   MISCCallback callback, uint32_t tag, uint32_t intervalMs,
                                   uint32_t timeoutMs) {
  return NextTransfer(handle, [&](ParallelChannelOps& p) {
    return p.NextWrite(length, buffer, param, callback, tag, intervalMs, timeoutMs);
  });
}

MISC_API int32_t MISCSetCommTimeOut(int32_t handle, uint32_t firstTimeout, uint32_t secondTimeout) {
  return Guarded<int32_t>(0, [&] {
    ClearPendingError();
    // Starts as zeros so that the status logged on failure is 0x0 when no parallel channel was
    // there to fill it, as with a stale handle.
    std::uint8_t reply[kTimeoutReplySize] = {};
    const ChannelUse channel = FindOpenChannel(handle);
    int32_t result = 0;
    if (channel != nullptr) {
      ParallelChannelOps* parallel = AsParallel(channel.get());
      result = parallel != nullptr ? parallel->SetCommTimeOut(firstTimeout, secondTimeout, reply)
                                   : (channel->IsOpen() != 0 ? 1 : 0);
    }
    if (result != 0) {
      if (LogEnabled()) WriteCommLog("Pass!!!\r\n");
    } else {
      // Reached for each result of 0, so a stale handle or a closed channel of another kind is
      // reported as a write error too.
      ReportOwnMessage(kMsgWriteError);
      if (LogEnabled()) WriteCommLog("Error_Code = 0x%X\r\n", ReplyStatus(reply));
      result = 0;
    }
    ShowPendingError();
    return result;
  });
}

// Unlike the other exports here, it neither clears nor shows the pending error. A null routine is
// passed through to the channel as it is.
MISC_API int32_t MISCSetCallback(int32_t handle, MISCCallback routine) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    const ChannelUse channel = FindOpenChannel(handle);
    if (channel == nullptr) return 0;
    ParallelChannelOps* parallel = AsParallel(channel.get());
    if (parallel != nullptr) return parallel->SetCallback(routine);
    return channel->IsOpen() != 0 ? 1 : 0;
  });
}

}  // extern "C"
