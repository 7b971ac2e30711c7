/*
 * Registers the handle-only channel for the HID type and sets it up on the base class, which does
 * the opening and supplies the handle.
 */
#include <new>

#include "comm/core/channel_registry.h"
#include "comm/usb/usb_channels.h"
#include "comm/usb/usb_types.h"

namespace brevix::comm {

namespace {

CMiscComm* NewJustHandleUsbComm() { return new (std::nothrow) C_JustHandleUsbComm; }

const ChannelRegistration kHidHandle{kUsbTypeHid, &NewJustHandleUsbComm};

}  // namespace

// The control pipe is the only one this class asks for, and the base class takes the interface
// handle from the device's first listed pipe.
C_JustHandleUsbComm::C_JustHandleUsbComm() : CMiscUsbComm({kControlPipeId}) {}

std::int32_t C_JustHandleUsbComm::DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer,
                                            std::uint32_t inSize, void* outBuffer,
                                            std::uint32_t outSize,
                                            std::uint32_t* bytesReturned, void* overlapped) {
  // Past the base class: the default answers 0 without touching the device.
  return CMiscComm::DevIoCtrl(ioControlCode, inBuffer, inSize, outBuffer, outSize, bytesReturned,
                              overlapped);
}

}  // namespace brevix::comm
