// Announced transfers: the device learns the byte count from a vendor
// request before the data moves on the bulk pipes.
#include <array>

#include "comm/core/report.h"
#include "comm/core/string_table.h"
#include "comm/ice/usb_ice.h"
#include "comm/ice/usb_ice_protocol.h"

namespace brevix::comm {

namespace {

// Marks an available count that was never learned, which keeps it apart from a device that has 0
// bytes ready.
constexpr std::uint32_t kNotAnnounced = 0xFFFFFFFFu;  // -1
constexpr std::uint16_t kReadAnnounceReplySize = 16;
constexpr std::uint16_t kWriteAnnounceReplySize = 1;

}  // namespace

// Neither this nor the two transfer methods below claim the device. The poll thread runs them as
// well, and a claim there would ask its own poll to stop. Read and Write claim before they call.
bool CUsbIceComm::Announce(std::uint32_t direction, std::uint32_t n, std::uint32_t* out) {
  *out = kNotAnnounced;
  CUsbComm* device = Device();
  if (device == nullptr) return false;
  const bool reading = direction == kPollReadDirection;
  // Zeroed, and a missing status byte reads as "not ready".
  std::array<std::uint8_t, kReadAnnounceReplySize> reply{};
  reply[0] = reading ? 0 : 0xFF;
  const VendorRequest request =
      VendorRequest::WithCount(reading ? kIceRequestAnnounceRead : kIceRequestAnnounceWrite, n,
                               reading ? kReadAnnounceReplySize : kWriteAnnounceReplySize);
  // The requested length is also the reply size, so a write announcement takes one status byte and
  // a read announcement 16 bytes.
  if (SendVendorIn(*device, request, reply.data(), request.length, nullptr) == 0) return false;
  if (reading) {
    *out = ReadLe32(reply.data());
    return true;
  }
  *out = n;
  return reply[0] == 0;
}

bool CUsbIceComm::ReadAnnounced(void* buffer, std::uint32_t capacity, std::uint32_t* available,
                                std::uint32_t* received) {
  *available = kNotAnnounced;
  *received = 0;
  if (IsOpen() == 0 || (buffer == nullptr && capacity != 0)) return false;
  // More data than fits is refused before the bulk pipe is used. With a capacity of 64 and 100
  // bytes ready, the result is false, *available is 100 and *received is 0, so a poll can still
  // pass on how much is waiting.
  if (!Announce(kPollReadDirection, capacity, available) || *available > capacity) return false;
  const std::int32_t result = BulkReadWords(*Device(), buffer, *available, received);
  // A short read counts as failed, but *received keeps the bytes that did reach the buffer.
  return result != 0 && *received == *available;
}

bool CUsbIceComm::WriteAnnounced(const void* buffer, std::uint32_t n, std::uint32_t* sent) {
  *sent = 0;
  if (IsOpen() == 0 || (buffer == nullptr && n != 0)) return false;
  std::uint32_t announced = 0;
  if (!Announce(kPollWriteDirection, n, &announced)) return false;
  return BulkWriteWords(*Device(), buffer, n, sent) != 0;
}

std::uint32_t CUsbIceComm::Read(void* buffer, std::uint32_t length) {
  std::uint32_t available = kNotAnnounced;
  std::uint32_t received = 0;
  // The order matters: the claim must succeed before the announcement, or a poll could address the
  // device at the same time. After a failure the partial count is still returned along with the
  // message.
  if (IsOpen() == 0 || !Claim() || !ReadAnnounced(buffer, length, &available, &received)) {
    ReportOwnMessage(kMsgReadError);
  }
  return received;
}

// The last argument has no effect on this channel. As in Read, a failed transfer is reported and
// the bytes sent so far are returned.
std::uint32_t CUsbIceComm::Write(const void* buffer, std::uint32_t length, std::uint32_t) {
  std::uint32_t sent = 0;
  if (IsOpen() == 0 || !Claim() || !WriteAnnounced(buffer, length, &sent)) {
    ReportOwnMessage(kMsgWriteError);
  }
  return sent;
}

}  // namespace brevix::comm
