/*
 * Runs the control side of the emulator channel: creation, closing, and the stop, range and
 * firmware requests. Operations that address the device get it through ClaimedDevice, which first
 * ends a running poll, so that a request and a poll attempt do not meet on the device. The request
 * bytes are built in the protocol and firmware helpers; the methods here add the open check, the
 * claim and, for the range, the error message.
 */
#include "comm/ice/usb_ice.h"

#include <new>

#include "comm/core/channel_registry.h"
#include "comm/core/report.h"
#include "comm/core/string_table.h"
#include "comm/ice/usb_ice_firmware.h"
#include "comm/ice/usb_ice_protocol.h"
#include "comm/usb/usb_types.h"

namespace brevix::comm {

namespace {

// How many of the poll context's waits a close grants a poll thread still
// inside a device request (each bounded by the pipes' own time-outs).
constexpr int kPollEndWaits = 12;

// A failed allocation gives null instead of an exception.
CMiscComm* NewUsbIceComm() { return new (std::nothrow) CUsbIceComm; }

const ChannelRegistration kUsbIceRegistration{kUsbTypeIce, &NewUsbIceComm};

}  // namespace

CUsbIceComm::CUsbIceComm() : CMiscUsbComm({kControlPipeId, kBulkReadPipeId, kBulkWritePipeId}) {}

CUsbIceComm::~CUsbIceComm() {
  // Closing has to happen in this body: once it ends, a virtual Close would reach only the base
  // class version and skip the poll stop.
  if (IsOpen() != 0) Close();
  StopPoll(kPollEndWaits);
}

std::int32_t CUsbIceComm::Close() {
  // StopDevice's claim gives up after its wait; the pipes are released
  // right after it, so a poll thread must have left them by then.
  if (IsOpen() != 0) StopPoll(kPollEndWaits);
  return CMiscUsbComm::Close();
}

// Null stands for both a closed channel and a poll that did not become idle in time; callers treat
// the two alike.
CUsbComm* CUsbIceComm::ClaimedDevice() {
  if (IsOpen() == 0 || !Claim()) return nullptr;
  return Device();
}

std::int32_t CUsbIceComm::StopDevice() {
  CUsbComm* device = ClaimedDevice();
  return device != nullptr ? SendVendorOut(*device, {kIceRequestStop, 0, 0, 0}) : 0;
}

std::int32_t CUsbIceComm::SetRecRange(std::uint32_t range) {
  CUsbComm* device = ClaimedDevice();
  if (device == nullptr) {
    ReportOwnMessage(kMsgWriteError);
    return 0;
  }
  const auto value = static_cast<std::uint16_t>(range);
  // A range above 4 counts as done without any request: 5 returns 1 and sends nothing, while 4 is
  // sent in wValue.
  if (value > kMaxRecRange) return 1;
  const std::int32_t result = SendVendorOut(*device, {kIceRequestRecRange, value, 0, 0});
  if (result == 0) ReportOwnMessage(kMsgWriteError);
  return result;
}

std::int32_t CUsbIceComm::EnterIspMode(void* buffer, std::uint32_t size, std::uint32_t* returned) {
  CUsbComm* device = ClaimedDevice();
  return device != nullptr ? EnterIspRequest(*device, buffer, size, returned) : 0;
}

std::int32_t CUsbIceComm::DownloadFw(std::uint32_t address, const void* data,
                                     std::uint32_t length) {
  // Block addresses are 16 bits wide, so a start address beyond 0xFFFF is refused before anything
  // is sent.
  if (IsOpen() == 0 || !Claim() || address > 0xFFFFu) return 0;
  return DownloadFirmware(
      address, data, length,
      [this](std::uint16_t blockAddress, const std::uint8_t* block, std::uint32_t n) {
        // Claimed anew for each block, because the channel may have been closed or a poll started
        // since the last one; a null device then fails the block and ends the download.
        return WriteFirmwareBlock(ClaimedDevice(), blockAddress, block, n);
      });
}

std::int32_t CUsbIceComm::EraseFw() {
  CUsbComm* device = ClaimedDevice();
  return device != nullptr ? EraseFirmwareRequest(*device) : 0;
}

std::int32_t CUsbIceComm::BlankCheckFw(std::uint32_t* status) {
  // 2 means no answer. It stays when the channel is closed, the claim fails or no byte comes back.
  if (status != nullptr) *status = 2;
  CUsbComm* device = ClaimedDevice();
  return device != nullptr ? BlankCheckRequest(*device, status) : 0;
}

std::int32_t CUsbIceComm::LeaveIspMode() {
  CUsbComm* device = ClaimedDevice();
  return device != nullptr ? LeaveIspRequest(*device) : 0;
}

}  // namespace brevix::comm
