/*
 * Simulates the data side of a USB ICE, where each bulk transfer is prepared by an announcing
 * vendor request. A read announcement copies the ready bytes into an outgoing buffer that bulk
 * reads then drain; an accepted write announcement opens a new entry in the written list that bulk
 * writes then fill. The Own functions rely on the base class holding mutex_ during the call, so
 * they must not lock it again.
 */
#include "devices/sim/usb/sim_usb_ice_device.h"

#include <algorithm>
#include <utility>

namespace brevix::sim {

namespace {

enum : std::uint8_t {
  kStop = 0x00,
  kAnnounceRead = 0x01,
  kAnnounceWrite = 0x02,
  kRecRange = 0x03,
};

constexpr std::size_t kAnnounceReplySize = 16;

// The count has its low half in wValue and its high half in wIndex: 0x0000 with 0x0001 means 65536
// bytes.
std::uint32_t CountOf(const platform::usb::SetupPacket& setup) {
  return static_cast<std::uint32_t>(setup.wValue) |
         (static_cast<std::uint32_t>(setup.wIndex) << 16);
}

std::size_t Padded(std::size_t n) { return n + (n & 1u); }

}  // namespace

void SimUsbIceDevice::SetReadyData(std::vector<std::uint8_t> data) {
  std::lock_guard guard(mutex_);
  ready_ = std::move(data);
}

void SimUsbIceDevice::SetWriteStatus(std::uint8_t status) {
  std::lock_guard guard(mutex_);
  writeStatus_ = status;
}

std::vector<std::vector<std::uint8_t>> SimUsbIceDevice::Written() const {
  std::lock_guard guard(mutex_);
  return written_;
}

std::vector<std::uint32_t> SimUsbIceDevice::AnnouncedReads() const {
  std::lock_guard guard(mutex_);
  return announcedReads_;
}

std::vector<std::uint32_t> SimUsbIceDevice::AnnouncedWrites() const {
  std::lock_guard guard(mutex_);
  return announcedWrites_;
}

std::optional<std::uint16_t> SimUsbIceDevice::RecRange() const {
  std::lock_guard guard(mutex_);
  return recRange_;
}

int SimUsbIceDevice::StopCount() const {
  std::lock_guard guard(mutex_);
  return stops_;
}

std::optional<std::vector<std::uint8_t>> SimUsbIceDevice::OwnVendorIn(
    const platform::usb::SetupPacket& setup) {
  switch (setup.bRequest) {
    case kAnnounceRead: {
      // The host's count is only recorded; what is offered depends on ready_ alone.
      announcedReads_.push_back(CountOf(setup));
      outgoing_ = ready_;
      outgoing_.resize(Padded(ready_.size()), 0);
      handedOut_ = 0;
      std::vector<std::uint8_t> reply(kAnnounceReplySize, 0);
      // The reply counts real bytes without the pad: for 3 ready bytes it starts 03 00 00 00 and
      // 12 zero bytes follow, while the bulk pipe hands out 4.
      const auto ready = static_cast<std::uint32_t>(ready_.size());
      for (int i = 0; i < 4; ++i) reply[i] = static_cast<std::uint8_t>(ready >> (8 * i));
      return reply;
    }
    case kAnnounceWrite:
      // Refused announcements are recorded too, so this list can be longer than written_.
      announcedWrites_.push_back(CountOf(setup));
      if (writeStatus_ == 0) {
        incoming_ = Padded(CountOf(setup));
        // Even an announcement of 0 bytes opens an entry, so entries match accepted announcements
        // one to one.
        written_.emplace_back();
      }
      return std::vector<std::uint8_t>{writeStatus_};
    default:
      return std::nullopt;
  }
}

bool SimUsbIceDevice::OwnVendorOut(const platform::usb::SetupPacket& setup) {
  switch (setup.bRequest) {
    case kStop:
      ++stops_;
      outgoing_.clear();
      // Later bulk writes are taken with 0 bytes until a new announcement is accepted; data that
      // already came stays in written_.
      incoming_ = 0;
      return true;
    case kRecRange:
      recRange_ = setup.wValue;
      return true;
    default:
      return false;
  }
}

std::vector<std::uint8_t> SimUsbIceDevice::OwnBulkIn(std::uint32_t length) {
  const std::size_t n = std::min<std::size_t>(length, outgoing_.size() - handedOut_);
  const auto from = outgoing_.begin() + static_cast<std::ptrdiff_t>(handedOut_);
  std::vector<std::uint8_t> bytes(from, from + static_cast<std::ptrdiff_t>(n));
  // The pad byte was never part of the ready data.
  const std::size_t dataHanded = std::min(n, ready_.size());
  // Bytes handed out stop being ready, so a new announcement offers only the rest: of 5 ready
  // bytes, a bulk read of 2 leaves 3 to announce.
  ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(dataHanded));
  handedOut_ += n;
  return bytes;
}

std::uint32_t SimUsbIceDevice::OwnBulkOut(std::span<const std::uint8_t> data) {
  // Bytes beyond the announced count are not taken, and the host sees that in the returned count.
  const std::size_t taken = std::min(data.size(), incoming_);
  // Keeps back() from being called on an empty list before the first accepted announcement.
  if (taken == 0) return 0;
  written_.back().insert(written_.back().end(), data.begin(),
                         data.begin() + static_cast<std::ptrdiff_t>(taken));
  incoming_ -= taken;
  return static_cast<std::uint32_t>(taken);
}

}  // namespace brevix::sim
