// The USB channels that carry no device protocol of their own: the generic
// channel routes raw control requests and bulk transfers named by a
// transfer header, and the HID-handle channel only opens the interface so
// that its caller can talk to the device through the handle.
#pragma once

#include <cstdint>

#include "comm/usb/usb_base.h"

namespace brevix::comm {

// The first bytes of every generic read and write buffer. The control code
// and the setup packet count only for the control pipe.
struct GenericUsbTransferHeader {
  std::uint8_t unused0[4];
  std::uint8_t pipeSelector;  // a pipe identifier: 0, 0x20 reads, 0x21 writes
  std::uint8_t unused1[3];
  std::uint32_t ioControlCode;  // little-endian
  std::uint8_t setupPacket[8];
};
// No addresses in it: the same on 32-bit and 64-bit builds.
static_assert(sizeof(GenericUsbTransferHeader) == 20);

inline constexpr std::uint32_t kGenericHeaderSize = sizeof(GenericUsbTransferHeader);
inline constexpr std::uint32_t kGenericSetupOffset = 12;

// USB types 3, 4, 8 and 9.
class C_GenericUsb final : public CMiscUsbComm {
 public:
  C_GenericUsb();

  // The header names the pipe; the reply replaces the header at the start
  // of the buffer. The bytes received (error 401 on failure).
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  // The header names the pipe, the data follows it. The data bytes sent
  // (error 402 on failure); the option is not used.
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t option) override;
  std::int32_t StopDevice() override { return 1; }
};

// USB type 5: the HID device interface class.
class C_JustHandleUsbComm final : public CMiscUsbComm {
 public:
  C_JustHandleUsbComm();

  // The caller talks to the device on the handle itself: 0, nothing reported.
  std::int32_t DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer, std::uint32_t inSize,
                         void* outBuffer, std::uint32_t outSize, std::uint32_t* bytesReturned,
                         void* overlapped) override;
  // Nothing to stop, yet 0: so Close (which still closes the interface) and
  // Terminate of this channel always report failure, which callers may
  // rely on.
  std::int32_t StopDevice() override { return 0; }
};

}  // namespace brevix::comm
