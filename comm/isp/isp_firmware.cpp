// The firmware exports and the hardware-id read. A stale handle reports 402.
#include "comm/core/channel_ops.h"
#include "comm/core/export_frame.h"
#include "comm/misc_comm_api.h"
#include "comm/core/report.h"
#include "comm/core/string_table.h"

using namespace brevix::comm;

namespace {

// Common path of the firmware exports: it looks the handle up, runs op on the channel and returns
// op's result. When no channel is found, op is not run and the result stays 0. The error is
// cleared before the lookup, so what ShowPendingError finds at the end comes from this call.
template <typename Op>
int32_t FirmwareCall(int32_t handle, Op op) {
  return Guarded<int32_t>(0, [&] {
    ClearPendingError();
    // Held until the lambda returns, so it outlasts both op and the error display.
    const ChannelUse channel = FindOpenChannel(handle);
    int32_t result = 0;
    if (channel != nullptr) {
      result = op(*channel.get());
    } else {
      ReportOwnMessage(kMsgWriteError);
    }
    ShowPendingError();
    return result;
  });
}

}  // namespace

extern "C" {

MISC_API int32_t MISCEnterIspMode(int32_t handle, void* buffer, uint32_t size, uint32_t* returned) {
  return FirmwareCall(handle, [&](CMiscComm& c) { return c.EnterIspMode(buffer, size, returned); });
}

MISC_API int32_t MISCDownloadFw(int32_t handle, uint32_t address, const void* data,
                                uint32_t length) {
  return FirmwareCall(handle, [&](CMiscComm& c) { return c.DownloadFw(address, data, length); });
}

MISC_API int32_t MISCEraseFw(int32_t handle) {
  return FirmwareCall(handle, [](CMiscComm& c) { return c.EraseFw(); });
}

MISC_API int32_t MISCBlankCheckFw(int32_t handle, uint32_t* result) {
  return FirmwareCall(handle, [&](CMiscComm& c) { return c.BlankCheckFw(result); });
}

MISC_API int32_t MISCLeaveIspMode(int32_t handle) {
  return FirmwareCall(handle, [](CMiscComm& c) { return c.LeaveIspMode(); });
}

// Returns the byte count from ReadHardwareId. dynamic_cast turns a null pointer into null, so a
// handle without a channel and a channel that is not parallel both take the 0 branch.
MISC_API uint32_t MISCGetHWID(int32_t handle, void* buffer, uint32_t length) {
  return Guarded<uint32_t>(0, [&] {
    ClearPendingError();
    const ChannelUse channel = FindOpenChannel(handle);
    auto* parallel = dynamic_cast<ParallelChannelOps*>(channel.get());
    const uint32_t result = parallel != nullptr ? parallel->ReadHardwareId(buffer, length) : 0;
    ShowPendingError();
    return result;
  });
}

}  // extern "C"
