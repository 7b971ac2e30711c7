// USB type 6: devices built on the PDIUSBD12 interface chip. The channel
// opens the device's control, read and write pipes like every USB channel,
// but moves its data through the outside EasyUSB library in blocks of at
// most 64 bytes; device I/O control goes through the PDIUSBD12 control pipe.
#pragma once

#include <cstdint>

#include "comm/usb/usb_base.h"

namespace brevix::comm {

class C_PDIUSBD12 final : public CMiscUsbComm {
 public:
  C_PDIUSBD12();

  // The bytes read, or 0xFFFFFFFF (-1) when a block failed. Neither
  // transfer checks that the channel is open or reports an error.
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  // The bytes written, or 0xFFFFFFFF (-1); the option is not used.
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t option) override;
  std::int32_t StopDevice() override { return 1; }
};

}  // namespace brevix::comm
