// The firmware (ISP) requests that the ICE and the ROM emulator share:
// entering and leaving ISP mode, erase, blank check, and the download in
// blocks of at most 1024 bytes, each confirmed by the device's checksum.
// The channels check that they are open and claim the device first.
#pragma once

#include <cstdint>
#include <functional>

#include "comm/usb/usb_base_device.h"

namespace brevix::comm {

inline constexpr std::uint32_t kFirmwareBlockSize = 1024;
// Time the device needs to store a block, and to settle in ISP mode.
inline constexpr std::uint32_t kFirmwareBlockPauseMs = 150;
inline constexpr std::uint32_t kEnterIspPauseMs = 5;
inline constexpr std::uint32_t kIspReplySize = 16;

// Request 0x10 into the caller's buffer (size at least 16), then the pause.
std::int32_t EnterIspRequest(CUsbComm& device, void* buffer, std::uint32_t size,
                             std::uint32_t* returned);
// Requests 0x13 and 0x15: non-zero when the status byte came back 0.
std::int32_t EraseFirmwareRequest(CUsbComm& device);
std::int32_t LeaveIspRequest(CUsbComm& device);
// Request 0x14: *status 1 for a non-zero byte, 0 for a zero byte; left as
// it is when no byte came back. The request's result.
std::int32_t BlankCheckRequest(CUsbComm& device, std::uint32_t* status);

// One block: header 0x11, the data on the bulk pipe, the pause, then the
// checksum 0x12 compared with the data's byte sum. A null device (not open,
// or not claimed) or a block over 1024 bytes fails after the pause.
std::int32_t WriteFirmwareBlock(CUsbComm* device, std::uint16_t address, const std::uint8_t* data,
                                std::uint32_t n);

// Splits the data into 1024-byte blocks, the last one shorter, and writes
// them at the address's low 16 bits advancing by 1024 per block, until one
// fails. 1 when every block succeeded (also for no data), else 0.
using FirmwareBlockWriter =
    std::function<std::int32_t(std::uint16_t address, const std::uint8_t* data, std::uint32_t n)>;
std::int32_t DownloadFirmware(std::uint32_t address, const void* data, std::uint32_t length,
                              const FirmwareBlockWriter& writeBlock);

}  // namespace brevix::comm
