/*
 * Registers a factory for the ROM emulator channel and carries out its firmware calls. Each call
 * answers 0 while the channel is closed; otherwise it hands the device to a request helper.
 */
#include "comm/ice/rom_emu.h"

#include <new>

#include "comm/core/channel_registry.h"
#include "comm/ice/usb_ice_firmware.h"
#include "comm/usb/usb_types.h"

namespace brevix::comm {

namespace {

// Running out of memory gives null here, not an exception.
CMiscComm* NewRomEmulator() { return new (std::nothrow) CUsbZeDedRomEmu; }

const ChannelRegistration kRomEmulatorRegistration{kUsbTypeRomEmulator, &NewRomEmulator};

}  // namespace

CUsbZeDedRomEmu::CUsbZeDedRomEmu()
    : CMiscUsbComm({kControlPipeId, kBulkReadPipeId, kBulkWritePipeId}) {}

CUsbComm* CUsbZeDedRomEmu::OpenDevice() { return IsOpen() != 0 ? Device() : nullptr; }

std::int32_t CUsbZeDedRomEmu::StopDevice() { return IsOpen() != 0 ? 1 : 0; }

std::int32_t CUsbZeDedRomEmu::EnterIspMode(void* buffer, std::uint32_t size,
                                           std::uint32_t* returned) {
  CUsbComm* device = OpenDevice();
  return device != nullptr ? EnterIspRequest(*device, buffer, size, returned) : 0;
}

std::int32_t CUsbZeDedRomEmu::DownloadFw(std::uint32_t address, const void* data,
                                         std::uint32_t length) {
  if (IsOpen() == 0) return 0;
  return DownloadFirmware(
      address, data, length,
      [this](std::uint16_t blockAddress, const std::uint8_t* block, std::uint32_t n) {
        // The device is fetched again for each block, so a channel found closed midway gives null
        // instead of the earlier pointer.
        return WriteFirmwareBlock(OpenDevice(), blockAddress, block, n);
      });
}

std::int32_t CUsbZeDedRomEmu::EraseFw() {
  CUsbComm* device = OpenDevice();
  return device != nullptr ? EraseFirmwareRequest(*device) : 0;
}

std::int32_t CUsbZeDedRomEmu::BlankCheckFw(std::uint32_t* status) {
  // Set before the device is looked for, so a closed channel leaves 2 in status along with the
  // answer 0.
  if (status != nullptr) *status = 2;
  CUsbComm* device = OpenDevice();
  return device != nullptr ? BlankCheckRequest(*device, status) : 0;
}

std::int32_t CUsbZeDedRomEmu::LeaveIspMode() {
  CUsbComm* device = OpenDevice();
  return device != nullptr ? LeaveIspRequest(*device) : 0;
}

}  // namespace brevix::comm
