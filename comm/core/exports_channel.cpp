// The per-handle exports on the common frame: clear the pending error, look
// the handle up, call the channel, apply the message-box rule, log.
#include <cstring>

#include "comm/core/comm_log.h"
#include "comm/core/export_frame.h"
#include "comm/misc_comm_api.h"
#include "comm/core/report.h"
#include "comm/core/string_table.h"
#include "comm/core/transfer_log.h"

using namespace brevix::comm;

namespace {

// Only the length is tested against this: "COM1" passes, while "COM" is refused before the table
// is asked.
constexpr std::size_t kMinChannelNameLength = 4;

}  // namespace

extern "C" {

MISC_API int32_t MISCOpenComm(const char* name, uint32_t inQueueSize, uint32_t outQueueSize) {
  return Guarded<int32_t>(MISC_INVALID_HANDLE, [&] {
    // A null name is treated as an empty one, so strlen has a string to read and the call ends in
    // the unsupported-channel report.
    const char* shown = name != nullptr ? name : "";
    int32_t handle = MISC_INVALID_HANDLE;
    if (std::strlen(shown) < kMinChannelNameLength) {
      ReportTovrelMessage(kMsgUnsupportedChannel, kCommModuleCode, shown);
    } else {
      ClearPendingError();
      handle = CChannelTable::Instance().OpenChannel(shown, inQueueSize, outQueueSize);
    }
    ShowPendingError();
    if (LogEnabled()) {
      const uint32_t pending = LibraryState().pendingError;
      if (pending != 0) {
        WriteCommLog("Open port fail!, Error = %d :\n", static_cast<int>(pending));
      } else {
        WriteCommLog("Open port pass!\n");
      }
    }
    return handle;
  });
}

// No ChannelUse is taken here: the table looks the handle up itself and waits for the calls that
// hold one. A result of 0 covers a stale handle as well as a channel left open because a call did
// not end in time, and both are logged as a failed close.
MISC_API int32_t MISCCloseComm(int32_t handle) {
  return Guarded<int32_t>(0, [&] {
    ClearPendingError();
    const int32_t result = CChannelTable::Instance().CloseChannel(handle);
    ShowPendingError();
    if (LogEnabled()) {
      WriteCommLog(result != 0 ? "[ICE] Close ICE Success!!!\r\n" : "[ICE] Close ICE Fail!!!\r\n");
    }
    return result;
  });
}

MISC_API int32_t MISCTerminate(int32_t handle) {
  return Guarded<int32_t>(0, [&] {
    ClearPendingError();
    const ChannelUse channel = FindOpenChannel(handle);
    int32_t result = channel != nullptr ? channel->Terminate() : 0;
    // A pending error outweighs the channel's own answer: if Terminate returned 1 but left an
    // error pending, the caller still gets 0.
    if (LibraryState().pendingError != 0) result = 0;
    ShowPendingError();
    return result;
  });
}

// Returns the channel's byte count. A stale handle and a read that moved nothing both give 0, and
// the log does not tell them apart. The channel stays held through the message box and the log
// line, so a close in another thread waits for those as well.
MISC_API uint32_t MISCReadComm(int32_t handle, void* buffer, uint32_t length) {
  return Guarded<uint32_t>(0, [&] {
    ClearPendingError();
    const ChannelUse channel = FindOpenChannel(handle);
    const uint32_t count = channel != nullptr ? channel->Read(buffer, length) : 0;
    ShowPendingError();
    if (LogEnabled()) {
      if (count == 0) {
        WriteCommLog("[ICE] Read Error!!!\r\n");
      } else {
        LogTransferBytes(TransferDirection::read, count, buffer, length);
      }
    }
    return count;
  });
}

// Same frame as MISCReadComm, with option handed to the channel unchanged. The count returned is
// the channel's own and is not compared with length, so a caller that needs all the bytes written
// must compare the two.
MISC_API uint32_t MISCWriteComm(int32_t handle, const void* buffer, uint32_t length,
                                uint32_t option) {
  return Guarded<uint32_t>(0, [&] {
    ClearPendingError();
    const ChannelUse channel = FindOpenChannel(handle);
    const uint32_t count = channel != nullptr ? channel->Write(buffer, length, option) : 0;
    ShowPendingError();
    if (LogEnabled()) {
      if (count == 0) {
        WriteCommLog("[ICE] Write Error!!!\r\n");
      } else {
        LogTransferBytes(TransferDirection::write, count, buffer, length);
      }
    }
    return count;
  });
}

// The channel is held only until this export returns. A poll that goes on in a poll thread
// afterwards is not covered by that hold, and buffer and callback are passed on as plain pointers
// that the caller must keep valid.
MISC_API int32_t MISCPollReadComm(int32_t handle, void* buffer, uint32_t length, uint32_t param,
                                  MISCCallback callback, uint32_t tag, uint32_t intervalMs,
                                  uint32_t timeoutMs) {
  return Guarded<int32_t>(0, [&] {
    ClearPendingError();
    const ChannelUse channel = FindOpenChannel(handle);
    const int32_t result =
        channel != nullptr
            ? channel->PollRead(buffer, length, param, callback, tag, intervalMs, timeoutMs)
            : 0;
    ShowPendingError();
    return result;
  });
}

// Mirrors MISCPollReadComm with PollWrite, including how long the channel is held and who keeps
// buffer alive. No transfer line is logged by either export.
MISC_API int32_t MISCPollWriteComm(int32_t handle, void* buffer, uint32_t length, uint32_t param,
                                   MISCCallback callback, uint32_t tag, uint32_t intervalMs,
                                   uint32_t timeoutMs) {
  return Guarded<int32_t>(0, [&] {
    ClearPendingError();
    const ChannelUse channel = FindOpenChannel(handle);
    const int32_t result =
        channel != nullptr
            ? channel->PollWrite(buffer, length, param, callback, tag, intervalMs, timeoutMs)
            : 0;
    ShowPendingError();
    return result;
  });
}

MISC_API int32_t MISCDevIoCtrl(int32_t handle, uint32_t ioControlCode, void* inBuffer,
                               uint32_t inSize, void* outBuffer, uint32_t outSize,
                               uint32_t* bytesReturned, void* overlapped) {
  return Guarded<int32_t>(0, [&] {
    ClearPendingError();
    const ChannelUse channel = FindOpenChannel(handle);
    const int32_t result =
        channel != nullptr ? channel->DevIoCtrl(ioControlCode, inBuffer, inSize, outBuffer,
                                                outSize, bytesReturned, overlapped)
                           : 0;
    ShowPendingError();
    if (LogEnabled()) {
      // The log line follows the byte count, not result: with 8 bytes returned the data is logged,
      // while a count of 0 or a null bytesReturned selects the other line. The value returned to
      // the caller is result in both cases.
      const uint32_t count = bytesReturned != nullptr ? *bytesReturned : 0;
      if (count == 0) {
        WriteCommLog("MISCDevIoCtrl Error!!!\r\n");
      } else {
        LogTransferBytes(TransferDirection::read, count, outBuffer, outSize);
      }
    }
    return result;
  });
}

// Unlike the read and write exports, this one reports a message itself whenever the result is 0,
// which includes a stale handle. The report is made before ShowPendingError, so that step runs
// with the message already reported.
MISC_API int32_t MISCSetRecRange(int32_t handle, uint32_t range) {
  return Guarded<int32_t>(0, [&] {
    ClearPendingError();
    const ChannelUse channel = FindOpenChannel(handle);
    const int32_t result = channel != nullptr ? channel->SetRecRange(range) : 0;
    if (result != 0) {
      if (LogEnabled()) WriteCommLog("Pass!!!\r\n");
    } else {
      ReportOwnMessage(kMsgWriteError);
      if (LogEnabled()) WriteCommLog("MISCSetRecRange fail");
    }
    ShowPendingError();
    return result;
  });
}

// The failure value is -1, for a stale handle and for an exception alike. The pending error is
// neither cleared nor shown, so one left by an earlier call survives this query.
MISC_API intptr_t MISCGetDevIfWinHandle(int32_t handle) {
  return Guarded<intptr_t>(-1, [&] {
    const ChannelUse channel = FindOpenChannel(handle);
    return channel != nullptr ? channel->GetDevIfWinHandle() : intptr_t{-1};
  });
}

// Leaves the pending error alone, like MISCGetDevIfWinHandle. For a stale handle nothing is
// written to out, so the caller must test the result before reading it.
MISC_API int32_t MISCUsbGetParentDevInst(int32_t handle, int32_t levels, uint32_t* out) {
  return Guarded<int32_t>(0, [&] {
    const ChannelUse channel = FindOpenChannel(handle);
    return channel != nullptr ? channel->UsbGetParentDevInst(levels, out) : 0;
  });
}

}  // extern "C"
