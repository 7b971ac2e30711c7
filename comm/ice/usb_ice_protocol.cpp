/*
 * Turns vendor requests into setup packets for the device's I/O control and moves bulk data in
 * whole 16-bit words. Both bulk functions go through a padded work buffer, so callers may pass odd
 * lengths and get counts of their own bytes only. The functions keep no state between calls, and
 * an unusable argument or a failed allocation in a bulk transfer returns 0 before the pipe is
 * touched.
 */
#include "comm/ice/usb_ice_protocol.h"

#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "platform/usb/codes.h"
#include "platform/usb/setup_packet.h"

namespace brevix::comm {

namespace usb = platform::usb;

namespace {

std::array<std::uint8_t, usb::SetupPacket::kSize> Packet(std::uint8_t type,
                                                         const VendorRequest& request) {
  usb::SetupPacket packet;
  packet.bmRequestType = type;
  packet.bRequest = request.request;
  packet.wValue = request.value;
  packet.wIndex = request.index;
  packet.wLength = request.length;
  return packet.encode();
}

// Rounds up to an even count: 5 gives 6, and 6 stays 6. 0xFFFFFFFF wraps to 0, which the callers
// detect as a padded length below n.
std::uint32_t PaddedLength(std::uint32_t n) { return n + (n & 1u); }

}  // namespace

VendorRequest VendorRequest::WithCount(std::uint8_t request, std::uint32_t count,
                                       std::uint16_t length) {
  // A count of 0x00012345 travels as value 0x2345 and index 0x0001.
  return {request, static_cast<std::uint16_t>(count & 0xFFFFu),
          static_cast<std::uint16_t>(count >> 16), length};
}

std::int32_t SendVendorIn(CUsbComm& device, const VendorRequest& request, void* reply,
                          std::uint32_t replySize, std::uint32_t* received) {
  auto packet = Packet(kVendorInRequestType, request);
  std::uint32_t count = 0;
  const std::int32_t result = device.DevIoCtrl(usb::IOCTL_VENDOR_IN, packet.data(), packet.size(),
                                               reply, replySize, &count);
  // A failed request reports 0 bytes whatever the call left in count, so callers can rely on the
  // received count alone.
  if (received != nullptr) *received = result != 0 ? count : 0;
  return result;
}

std::int32_t SendVendorOut(CUsbComm& device, const VendorRequest& request) {
  auto packet = Packet(kVendorOutRequestType, request);
  std::uint32_t count = 0;
  return device.DevIoCtrl(usb::IOCTL_VENDOR_OUT, packet.data(), packet.size(), nullptr, 0, &count);
}

std::int32_t BulkReadWords(CUsbComm& device, void* buffer, std::uint32_t n,
                           std::uint32_t* counted) {
  if (counted != nullptr) *counted = 0;
  const std::uint32_t padded = PaddedLength(n);
  if (padded < n || (buffer == nullptr && n != 0)) return 0;
  // The device may send the pad byte too, which would run past the end of an odd-sized caller
  // buffer. With n of 5, six bytes are read here and five are copied out.
  std::vector<std::uint8_t> work;
  try {
    work.resize(padded);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::uint32_t moved = 0;
  const std::int32_t result = device.BulkRead(work.data(), padded, &moved);
  // Below padded, moved is at most n, because padding adds no more than one byte; the copy
  // therefore stays within the caller's buffer.
  const std::uint32_t count = moved >= padded ? n : moved;
  // A null buffer is allowed when n is 0, and memcpy must not be given one.
  if (result != 0 && count != 0) std::memcpy(buffer, work.data(), count);
  if (counted != nullptr) *counted = count;
  return result;
}

std::int32_t BulkWriteWords(CUsbComm& device, const void* data, std::uint32_t n,
                            std::uint32_t* counted) {
  if (counted != nullptr) *counted = 0;
  const std::uint32_t padded = PaddedLength(n);
  if (padded < n || (data == nullptr && n != 0)) return 0;
  std::vector<std::uint8_t> work;
  try {
    // Zero-filled so that the pad byte behind an odd count goes out as 0.
    work.assign(padded, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (n != 0) std::memcpy(work.data(), data, n);
  std::uint32_t moved = 0;
  const std::int32_t result = device.BulkWrite(work.data(), padded, &moved);
  // A short write cannot take more than the caller's bytes.
  const std::uint32_t count = moved >= padded ? n : (moved < n ? moved : n);
  if (counted != nullptr) *counted = count;
  return result;
}

// The cast after each addition wraps the sum: 300 bytes of 0xFF add up to 76500, or 0x12AD4, and
// give 0x2AD4.
std::uint16_t ByteSum16(const std::uint8_t* data, std::uint32_t n) {
  std::uint16_t sum = 0;
  for (std::uint32_t i = 0; i < n; ++i) sum = static_cast<std::uint16_t>(sum + data[i]);
  return sum;
}

}  // namespace brevix::comm
