// The library's own string table (window names of the serial notification
// window and messages 400..411).
#pragma once

#include <cstdint>
#include <span>

#include "platform/module_resources.h"

namespace brevix::comm {

enum CommStringId : std::uint32_t {
  kStrNotifyWindowClass = 1,
  kStrNotifyWindowTitle = 2,
  kMsgTerminateError = 400,
  kMsgReadError = 401,
  kMsgWriteError = 402,
  kMsgComSetupFail = 403,
  kMsgComNotifyWindowFail = 404,
  kMsgEcpModeFail = 405,
  kMsgOpenUsbFail = 406,
  kMsgCloseUsbFail = 407,
  kMsgPortNotOpen = 408,
  kMsgCloseChannelFail = 409,
  kMsgIllegalChannelName = 410,
  kMsgDeviceIoControlFail = 411,
};

// Message ids of the message library's table that this library reports.
enum TovrelMessageId : std::uint32_t {
  kMsgOpenLptFail = 256,
  kMsgOpenComFail = 257,
  kMsgNotEnoughMemory = 262,
  kMsgCloseLptFail = 274,
  kMsgInvalidLptPort = 275,
  kMsgCannotOpenDriver = 276,
  kMsgOpenFileFail = 299,
  kMsgReadFileFail = 300,
  kMsgWriteFileFail = 301,
  kMsgCloseComFail = 302,
  kMsgUnsupportedChannel = 306,
};

std::span<const platform::StringResource> CommStrings();

}  // namespace brevix::comm
