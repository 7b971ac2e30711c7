// The channel of the USB ROM emulator (USB type 2): a device that holds an
// image in place of a ROM. Write takes a command packet (load data of one
// of three kinds, or start the emulator) and returns a status code, 0 for
// done; Read takes a command in the buffer's first byte. It shares the
// ICE's firmware requests and has no poll thread, so nothing is claimed.
#pragma once

#include <cstdint>

#include "comm/usb/usb_base.h"

namespace brevix::comm {

class CUsbZeDedRomEmu : public CMiscUsbComm {
 public:
  CUsbZeDedRomEmu();

  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t option) override;
  std::int32_t EnterIspMode(void* buffer, std::uint32_t size, std::uint32_t* returned) override;
  std::int32_t DownloadFw(std::uint32_t address, const void* data, std::uint32_t length) override;
  std::int32_t EraseFw() override;
  std::int32_t BlankCheckFw(std::uint32_t* status) override;
  std::int32_t LeaveIspMode() override;
  // Nothing to tell the device: 1 while open.
  std::int32_t StopDevice() override;

 private:
  // Open: the device to address, else null.
  CUsbComm* OpenDevice();

  // Status codes (RomEmuStatus).
  std::uint32_t LoadKind(std::uint32_t kind, std::uint32_t address, const std::uint8_t* data,
                         std::uint32_t length);
  std::uint32_t LoadPiece(std::uint32_t kind, std::uint32_t address, const std::uint8_t* data,
                          std::uint32_t n);
  std::uint32_t StartEmulator();

  // Bytes placed in the buffer; *ok false for a failed read.
  std::uint32_t ReadStatusAndData(std::uint8_t* buffer, std::uint32_t n, bool* ok);
  std::uint32_t ReadData(std::uint8_t* buffer, std::uint32_t n, bool* ok);
  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t n, bool* ok);
};

}  // namespace brevix::comm
