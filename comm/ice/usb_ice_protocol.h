// The vendor-request protocol of the USB ICE device family (the ICE itself
// and the ROM emulator): 8-byte setup packets through the control pipe's
// device I/O control, and data on the bulk pipes in whole 16-bit words.
// These helpers report nothing; the channels decide what a failure means.
#pragma once

#include <cstdint>

#include "comm/usb/usb_base_device.h"

namespace brevix::comm {

enum UsbIceRequest : std::uint8_t {
  kIceRequestStop = 0x00,
  kIceRequestAnnounceRead = 0x01,
  kIceRequestAnnounceWrite = 0x02,
  kIceRequestRecRange = 0x03,
  kIceRequestEnterIsp = 0x10,
  kIceRequestFirmwareBlock = 0x11,
  kIceRequestFirmwareChecksum = 0x12,
  kIceRequestEraseFirmware = 0x13,
  kIceRequestBlankCheck = 0x14,
  kIceRequestLeaveIsp = 0x15,
};

inline constexpr std::uint8_t kVendorInRequestType = 0xC0;   // vendor, device to host
inline constexpr std::uint8_t kVendorOutRequestType = 0x40;  // vendor, host to device

// The fields of one vendor request; a 32-bit count or address travels as
// wValue (bits 0-15) and wIndex (bits 16-31).
struct VendorRequest {
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;

  static VendorRequest WithCount(std::uint8_t request, std::uint32_t count, std::uint16_t length);
};

// A device-to-host request whose data stage lands in `reply` (at most
// replySize bytes). *received: the bytes that came back (0 on failure).
// Non-zero on success.
std::int32_t SendVendorIn(CUsbComm& device, const VendorRequest& request, void* reply,
                          std::uint32_t replySize, std::uint32_t* received);
// A host-to-device request without a data stage. Non-zero on success.
std::int32_t SendVendorOut(CUsbComm& device, const VendorRequest& request);

// Bulk transfers in whole words: an odd count moves one pad byte more (a 0
// on the way out, dropped on the way in). *counted: the caller's bytes
// moved. The pipe's result.
std::int32_t BulkReadWords(CUsbComm& device, void* buffer, std::uint32_t n, std::uint32_t* counted);
std::int32_t BulkWriteWords(CUsbComm& device, const void* data, std::uint32_t n,
                            std::uint32_t* counted);

// The devices' checksum: the bytes added up as unsigned, wrapping at 16 bits.
std::uint16_t ByteSum16(const std::uint8_t* data, std::uint32_t n);

inline std::uint16_t ReadLe16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t ReadLe32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace brevix::comm
