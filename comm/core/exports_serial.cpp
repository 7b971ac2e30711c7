// The serial-only exports. They leave the pending error alone (except
// MISCGetCommError), show no box and write no log line. On another kind of
// channel they only say whether it is open.
#include <cstring>

#include "comm/core/channel_ops.h"
#include "comm/core/export_frame.h"
#include "comm/misc_comm_api.h"

using namespace brevix::comm;

namespace {

// Serial channels run `op`; other open channels answer 1, after zeroing
// `clearedDcb` when given; closed ones and stale handles answer 0.
template <typename Op>
int32_t SerialOnly(int32_t handle, Op op, MISCDcb* clearedDcb = nullptr) {
  // The kind is tested before IsOpen, so a serial channel runs op even when it is not open and op
  // itself decides the answer. The channel stays held while op runs, and an exception from it
  // becomes 0.
  return Guarded<int32_t>(0, [&]() -> int32_t {
    const ChannelUse channel = FindOpenChannel(handle);
    if (channel == nullptr) return 0;
    if (auto* serial = dynamic_cast<SerialChannelOps*>(channel.get())) return op(*serial);
    if (channel->IsOpen() == 0) return 0;
    // Only this path clears the block; a stale handle or a closed channel leaves the caller's
    // bytes as they were.
    if (clearedDcb != nullptr) std::memset(clearedDcb, 0, sizeof(MISCDcb));
    return 1;
  });
}

}  // namespace

extern "C" {

// Does not hand dcb over for clearing, unlike the two CommState exports: an open channel of
// another kind answers 1 and dcb keeps its old contents.
MISC_API int32_t MISCBuildCommDCB(int32_t handle, const char* definition, MISCDcb* dcb) {
  return SerialOnly(handle, [&](SerialChannelOps& s) { return s.BuildCommDCB(definition, dcb); });
}

MISC_API int32_t MISCClearCommBreak(int32_t handle) {
  return SerialOnly(handle, [](SerialChannelOps& s) { return s.ClearCommBreak(); });
}

MISC_API int32_t MISCSetCommBreak(int32_t handle) {
  return SerialOnly(handle, [](SerialChannelOps& s) { return s.SetCommBreak(); });
}

MISC_API int32_t MISCEnableCommNotification(int32_t handle, uint32_t value1, uint32_t value2,
                                            uint32_t value3) {
  return SerialOnly(handle, [&](SerialChannelOps& s) {
    return s.EnableCommNotification(value1, value2, value3);
  });
}

MISC_API int32_t MISCEscapeCommFunction(int32_t handle, uint32_t function) {
  return SerialOnly(handle, [&](SerialChannelOps& s) { return s.EscapeCommFunction(function); });
}

MISC_API int32_t MISCFlushComm(int32_t handle, uint32_t queue) {
  return SerialOnly(handle, [&](SerialChannelOps& s) { return s.FlushComm(queue); });
}

// Does not use SerialOnly, because its answer is an error code and the 1 given for other kinds
// would read as an error. A stale handle returns the pending error unchanged, and a channel of
// another kind clears it and returns 0.
MISC_API uint32_t MISCGetCommError(int32_t handle, MISCComStat* status) {
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    CommLibraryState& state = LibraryState();
    const ChannelUse channel = FindOpenChannel(handle);
    if (channel == nullptr) return state.pendingError;
    auto* serial = dynamic_cast<SerialChannelOps*>(channel.get());
    if (serial == nullptr) {
      state.pendingError = 0;
      return 0;
    }
    // The channel's return value is not used: the answer is the pending error as it stands after
    // the call, so the read has to come second.
    serial->GetCommError(status);
    return state.pendingError;
  });
}

MISC_API int32_t MISCGetCommEventMask(int32_t handle, uint32_t* mask) {
  return SerialOnly(handle, [&](SerialChannelOps& s) { return s.GetCommEventMask(mask); });
}

MISC_API int32_t MISCSetCommEventMask(int32_t handle, uint32_t mask) {
  return SerialOnly(handle, [&](SerialChannelOps& s) { return s.SetCommEventMask(mask); });
}

// dcb is passed twice: once for the serial call to fill, once to be zeroed on another kind of open
// channel, so that an answer of 1 comes with defined contents.
MISC_API int32_t MISCGetCommState(int32_t handle, MISCDcb* dcb) {
  return SerialOnly(handle, [&](SerialChannelOps& s) { return s.GetCommState(dcb); }, dcb);
}

// The block can be written even though it carries the new settings: on another kind of open
// channel it is zeroed. A caller that wants to use it again must keep a copy.
MISC_API int32_t MISCSetCommState(int32_t handle, MISCDcb* dcb) {
  return SerialOnly(handle, [&](SerialChannelOps& s) { return s.SetCommState(dcb); }, dcb);
}

// Only the low 8 bits go out: 0x141 is sent as 0x41.
MISC_API int32_t MISCTransmitCommChar(int32_t handle, int32_t character) {
  return SerialOnly(handle, [&](SerialChannelOps& s) {
    return s.TransmitCommChar(static_cast<char>(character));
  });
}

// On another kind of open channel this answers 1 at once, without waiting for anything.
MISC_API int32_t MISCWaitComm(int32_t handle, uint32_t direction, uint32_t count,
                              uint32_t timeoutMs) {
  return SerialOnly(handle,
                    [&](SerialChannelOps& s) { return s.WaitComm(direction, count, timeoutMs); });
}

}  // extern "C"
