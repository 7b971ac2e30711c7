// Reads of the ROM emulator: the command in the buffer's first byte picks
// a status read followed by a data read, a data read, or a 64-byte block.
#include <cstring>
#include <new>
#include <vector>

#include "comm/core/report.h"
#include "comm/ice/rom_emu.h"
#include "comm/ice/rom_emu_protocol.h"
#include "comm/core/string_table.h"
#include "comm/ice/usb_ice_protocol.h"

namespace brevix::comm {

// The buffer serves both ways: its first byte is taken as the command before a reply can overwrite
// it. ok and the returned count are separate results, so a device without data gives 0 bytes and
// no error message. A null buffer, a zero length or an unknown command leaves ok false and is
// reported; a closed channel returns 0 silently.
std::uint32_t CUsbZeDedRomEmu::Read(void* buffer, std::uint32_t length) {
  if (IsOpen() == 0) return 0;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  bool ok = false;
  std::uint32_t placed = 0;
  if (bytes != nullptr && length != 0) {
    switch (bytes[0]) {
      case kRomReadStatusAndData:
        placed = ReadStatusAndData(bytes, length, &ok);
        break;
      case kRomReadData:
        placed = ReadData(bytes, length, &ok);
        break;
      case kRomReadBlock:
        placed = ReadBlock(bytes, length, &ok);
        break;
      default:
        break;
    }
  }
  if (!ok) ReportOwnMessage(kMsgReadError);
  return placed;
}

// Status bytes and data both land at the start of the buffer. A buffer too small for the data
// reply gets at most the status bytes; their count is returned, but ok is false.
std::uint32_t CUsbZeDedRomEmu::ReadStatusAndData(std::uint8_t* buffer, std::uint32_t n, bool* ok) {
  std::uint32_t placed = 0;
  if (n >= kRomStatusReplySize) {
    SendVendorIn(*Device(), {kRomRequestStatus, 0, 0, kRomSetupReplyLength}, buffer,
                 kRomStatusReplySize, &placed);
  }
  if (n < kRomDataReplySize) {
    *ok = false;
    return placed;
  }
  return ReadData(buffer, n, ok);
}

std::uint32_t CUsbZeDedRomEmu::ReadData(std::uint8_t* buffer, std::uint32_t n, bool* ok) {
  *ok = false;
  if (n < kRomDataReplySize) return 0;
  // The reply begins with a header the caller must not see, so it is received here and only the
  // part behind the header is copied out.
  std::vector<std::uint8_t> work;
  try {
    work.resize(kRomDataReplySize);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::uint32_t received = 0;
  const std::int32_t result =
      SendVendorIn(*Device(), {kRomRequestData, 0, 0, kRomDataRequestLength}, work.data(),
                   kRomDataReplySize, &received);
  // Without a whole header the subtraction below would wrap to a huge copy length.
  if (result == 0 || received < kRomDataHeaderSize) return 0;
  *ok = true;
  // A non-zero status byte: the device has no data for us.
  if (work[0] != 0) return 0;
  const std::uint32_t placed = received - kRomDataHeaderSize;
  std::memcpy(buffer, work.data() + kRomDataHeaderSize, placed);
  return placed;
}

std::uint32_t CUsbZeDedRomEmu::ReadBlock(std::uint8_t* buffer, std::uint32_t n, bool* ok) {
  *ok = false;
  // The block has no header to strip and goes straight into the caller's buffer. A larger buffer
  // still gets one block.
  if (n < kRomBlockSize) return 0;
  std::uint32_t received = 0;
  *ok = SendVendorIn(*Device(), {kRomRequestBlock, 0, 0, kRomBlockSize}, buffer, kRomBlockSize,
                     &received) != 0;
  return received;
}

}  // namespace brevix::comm
