#include "comm/usb/usb_pdiusbd12.h"

#include <new>

#include "comm/core/channel_registry.h"
#include "comm/usb/usb_pdiusbd12_blocks.h"
#include "comm/usb/usb_types.h"
#include "devices/easyusb/easyusb.h"

namespace brevix::comm {

namespace {

CMiscComm* NewPdiusbd12() { return new (std::nothrow) C_PDIUSBD12; }

const ChannelRegistration kPdiusbd12{kUsbTypePdiusbd12, &NewPdiusbd12};

}  // namespace

// The data pipes are opened too, although the data goes through EasyUSB.
C_PDIUSBD12::C_PDIUSBD12()
    : CMiscUsbComm({kPdiusbd12ControlPipeId, kPdiusbd12ReadPipeId, kPdiusbd12WritePipeId}) {}

std::uint32_t C_PDIUSBD12::Read(void* buffer, std::uint32_t length) {
  return static_cast<std::uint32_t>(ReadInBlocks(&ReadData, buffer, length));
}

std::uint32_t C_PDIUSBD12::Write(const void* buffer, std::uint32_t length, std::uint32_t) {
  return static_cast<std::uint32_t>(WriteInBlocks(&WriteData, buffer, length));
}

}  // namespace brevix::comm
