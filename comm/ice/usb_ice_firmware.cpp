/*
 * Carries out the firmware requests on a device the caller has already claimed. A download is cut
 * into blocks by DownloadFirmware, which hands each one to a callback; WriteFirmwareBlock then
 * sends the header, moves the data, pauses and compares checksums, in that order. Erase and leave
 * share one status-byte check. Failures come back as 0 without a message.
 */
#include "comm/ice/usb_ice_firmware.h"

#include <array>

#include "comm/ice/usb_ice_protocol.h"
#include "platform/tick.h"

namespace brevix::comm {

namespace {

// A status byte that did not come back must not read as "done".
constexpr std::uint8_t kNoStatus = 0xFF;

// Success needs both a request that worked and a status byte of 0. If no byte arrives, the preset
// 0xFF turns even a successful request into a failure.
std::int32_t StatusRequest(CUsbComm& device, std::uint8_t request) {
  std::uint8_t status = kNoStatus;
  const std::int32_t result =
      SendVendorIn(device, {request, 0, 0, 1}, &status, sizeof status, nullptr);
  return status == 0 ? result : 0;
}

std::int32_t BlockChecksumMatches(CUsbComm& device, const std::uint8_t* data, std::uint32_t n) {
  std::array<std::uint8_t, 2> reply{};
  std::uint32_t received = 0;
  const std::int32_t result = SendVendorIn(device, {kIceRequestFirmwareChecksum, 0, 0, 2},
                                           reply.data(), reply.size(), &received);
  // The reply array starts as zeros, so without the length check a missing reply would match any
  // block whose sum is 0, such as one filled with zeros.
  if (result == 0 || received < reply.size()) return 0;
  return ReadLe16(reply.data()) == ByteSum16(data, n) ? result : 0;
}

}  // namespace

std::int32_t EnterIspRequest(CUsbComm& device, void* buffer, std::uint32_t size,
                             std::uint32_t* returned) {
  if (buffer == nullptr || size < kIspReplySize) return 0;
  std::uint32_t received = 0;
  const std::int32_t result = SendVendorIn(device, {kIceRequestEnterIsp, 0, 0, kIspReplySize},
                                           buffer, kIspReplySize, &received);
  // The count is stored and the pause kept even when the request failed; the count is then 0.
  if (returned != nullptr) *returned = received;
  platform::sleepMs(kEnterIspPauseMs);
  return result;
}

std::int32_t EraseFirmwareRequest(CUsbComm& device) {
  return StatusRequest(device, kIceRequestEraseFirmware);
}

std::int32_t LeaveIspRequest(CUsbComm& device) {
  return StatusRequest(device, kIceRequestLeaveIsp);
}

std::int32_t BlankCheckRequest(CUsbComm& device, std::uint32_t* status) {
  std::uint8_t byte = 0;
  std::uint32_t received = 0;
  const std::int32_t result =
      SendVendorIn(device, {kIceRequestBlankCheck, 0, 0, 1}, &byte, sizeof byte, &received);
  // Written only when a byte really came back, so a value the caller preset survives a failed
  // check.
  if (result != 0 && received != 0 && status != nullptr) *status = byte != 0 ? 1 : 0;
  return result;
}

std::int32_t WriteFirmwareBlock(CUsbComm* device, std::uint16_t address, const std::uint8_t* data,
                                std::uint32_t n) {
  bool sent = device != nullptr && n <= kFirmwareBlockSize;
  if (sent) {
    // The cast loses nothing, since n is at most 1024 here.
    sent = SendVendorOut(
               *device, {kIceRequestFirmwareBlock, address, static_cast<std::uint16_t>(n), 0}) != 0;
  }
  if (sent) {
    std::uint32_t counted = 0;
    sent = BulkWriteWords(*device, data, n, &counted) != 0;
  }
  platform::sleepMs(kFirmwareBlockPauseMs);
  // This return also keeps a null device from being dereferenced below. The checksum is asked for
  // only after the pause, when the device has had time to store the block.
  if (!sent) return 0;
  return BlockChecksumMatches(*device, data, n);
}

std::int32_t DownloadFirmware(std::uint32_t address, const void* data, std::uint32_t length,
                              const FirmwareBlockWriter& writeBlock) {
  if (data == nullptr && length != 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // For example, 2500 bytes at 0x1000 become two blocks of 1024 at 0x1000 and 0x1400, then a rest
  // of 452 at 0x1800. A length of 0 writes nothing and returns 1.
  const std::uint32_t wholeBlocks = length / kFirmwareBlockSize;
  const std::uint32_t rest = length % kFirmwareBlockSize;
  std::uint16_t blockAddress = static_cast<std::uint16_t>(address);
  for (std::uint32_t block = 0; block < wholeBlocks; ++block) {
    // The first failed block ends the download; blocks already written stay in the device.
    if (writeBlock(blockAddress, bytes, kFirmwareBlockSize) == 0) return 0;
    blockAddress = static_cast<std::uint16_t>(blockAddress + kFirmwareBlockSize);
    bytes += kFirmwareBlockSize;
  }
  if (rest != 0 && writeBlock(blockAddress, bytes, rest) == 0) return 0;
  return 1;
}

}  // namespace brevix::comm
