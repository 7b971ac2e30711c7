/*
 * Holds the texts in a constant array and hands out a view of it; the array is static, so the view
 * needs no release.
 */
#include "comm/core/string_table.h"

#include <array>

namespace brevix::comm {

namespace {

// The size is written out: a fifteenth entry does not compile until it is raised, while a removed
// one leaves a zeroed entry at the end.
constexpr std::array<platform::StringResource, 14> kStrings = {{
    {kStrNotifyWindowClass, "CommNotifyWndClass"},
    {kStrNotifyWindowTitle, "CommNotifyWindow"},
    {kMsgTerminateError, "Communication : terminate connection error!"},
    {kMsgReadError, "Communication : read error !"},
    {kMsgWriteError, "Communication : write error !"},
    {kMsgComSetupFail, "Set up COM port fail!"},
    {kMsgComNotifyWindowFail, "Set up COM notify window fail!"},
    {kMsgEcpModeFail, "Set to ECP mode fail!"},
    {kMsgOpenUsbFail, "Open USB%1d fail!"},
    {kMsgCloseUsbFail, "Close USB%1d fail!"},
    {kMsgPortNotOpen, "Port not open!"},
    {kMsgCloseChannelFail, "Close channel fail!"},
    {kMsgIllegalChannelName, "Illegal channel name"},
    {kMsgDeviceIoControlFail, "Device Io Control fail!"},
}};

}  // namespace

std::span<const platform::StringResource> CommStrings() { return kStrings; }

}  // namespace brevix::comm
