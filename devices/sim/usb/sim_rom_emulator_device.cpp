/*
 * Plays the loading protocol of a ROM emulator on top of the shared vendor device. The address and
 * length requests only store their values; a begin request opens a piece with them, bulk writes
 * fill that piece, and the checksum request sums it. The setters and getters lock mutex_, while
 * the Own functions take no lock because the base class already holds it when it calls them.
 */
#include "devices/sim/usb/sim_rom_emulator_device.h"

#include <algorithm>
#include <utility>

namespace brevix::sim {

namespace {

enum : std::uint8_t {
  kStatus = 0x20,
  kLoadAddress = 0x21,
  kLoadLength = 0x22,
  kBegin0 = 0x23,
  kChecksum0 = 0x24,
  kBegin1 = 0x25,
  kChecksum1 = 0x26,
  kStart = 0x27,
  kBegin2 = 0x28,
  kChecksum2 = 0x29,
  kData = 0x2A,
  kBlock = 0x2B,
};

// The 32-bit value is split over two setup fields, low half first: wValue 0x5678 with wIndex
// 0x1234 gives 0x12345678.
std::uint32_t ValueOf(const platform::usb::SetupPacket& setup) {
  return static_cast<std::uint32_t>(setup.wValue) |
         (static_cast<std::uint32_t>(setup.wIndex) << 16);
}

// Rounds up to an even count: 5 becomes 6, while 6 and 0 stay.
std::size_t Padded(std::size_t n) { return n + (n & 1u); }

}  // namespace

// Until SetDataReply replaces it, the data reply is status 1 and two zero bytes, with no data
// behind them.
SimRomEmulatorDevice::SimRomEmulatorDevice() : dataReply_{1, 0, 0} {}

void SimRomEmulatorDevice::SetAddressEcho(std::optional<std::uint32_t> echo) {
  std::lock_guard guard(mutex_);
  addressEcho_ = echo;
}

void SimRomEmulatorDevice::SetLengthEcho(std::optional<std::uint32_t> echo) {
  std::lock_guard guard(mutex_);
  lengthEcho_ = echo;
}

void SimRomEmulatorDevice::SetBeginStatus(std::uint8_t status) {
  std::lock_guard guard(mutex_);
  beginStatus_ = status;
}

void SimRomEmulatorDevice::SetStartStatus(std::uint8_t status) {
  std::lock_guard guard(mutex_);
  startStatus_ = status;
}

void SimRomEmulatorDevice::SetWrongChecksumPiece(std::uint32_t pieceNumber) {
  std::lock_guard guard(mutex_);
  wrongChecksumPieces_.insert(pieceNumber);
}

void SimRomEmulatorDevice::SetStatusBytes(const std::array<std::uint8_t, 5>& status) {
  std::lock_guard guard(mutex_);
  status_ = status;
}

void SimRomEmulatorDevice::SetDataReply(std::vector<std::uint8_t> reply) {
  std::lock_guard guard(mutex_);
  dataReply_ = std::move(reply);
}

void SimRomEmulatorDevice::SetBlock(const std::array<std::uint8_t, 64>& block) {
  std::lock_guard guard(mutex_);
  block_ = block;
}

std::vector<SimLoadedPiece> SimRomEmulatorDevice::Pieces() const {
  std::lock_guard guard(mutex_);
  return pieces_;
}

bool SimRomEmulatorDevice::Started() const {
  std::lock_guard guard(mutex_);
  return started_;
}

// Lowest byte first: 0x12345678 goes out as 78 56 34 12.
std::vector<std::uint8_t> SimRomEmulatorDevice::Echo(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Sums the newest piece modulo 0x10000 and answers low byte first: bytes 0x80 and 0x90 give
// 0x0110, sent as 10 01. If that piece is of another kind, or there is none, the sum is 0.
std::vector<std::uint8_t> SimRomEmulatorDevice::Checksum(std::uint32_t kind) {
  std::uint16_t sum = 0;
  if (!pieces_.empty() && pieces_.back().kind == kind) {
    for (const std::uint8_t byte : pieces_.back().data)
      sum = static_cast<std::uint16_t>(sum + byte);
  }
  // The number of pieces is also the number of the newest one, counted from 1. Adding one is
  // enough to make the sum differ, even at 0xFFFF, where it wraps to 0.
  if (wrongChecksumPieces_.contains(static_cast<std::uint32_t>(pieces_.size()))) ++sum;
  return {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8)};
}

std::optional<std::vector<std::uint8_t>> SimRomEmulatorDevice::OwnVendorIn(
    const platform::usb::SetupPacket& setup) {
  switch (setup.bRequest) {
    case kStatus:
      return std::vector<std::uint8_t>(status_.begin(), status_.end());
    case kLoadAddress:
      loadAddress_ = ValueOf(setup);
      // A set echo changes the answer only; the piece still gets the address the host sent.
      return Echo(addressEcho_.value_or(loadAddress_));
    case kLoadLength:
      loadLength_ = ValueOf(setup);
      return Echo(lengthEcho_.value_or(loadLength_));
    case kBegin0:
    case kBegin1:
    case kBegin2: {
      const std::uint32_t kind = setup.bRequest == kBegin0 ? 0 : setup.bRequest == kBegin1 ? 1 : 2;
      // A refused begin opens no piece and leaves incoming_ alone, so piece numbers count accepted
      // begins only.
      if (beginStatus_ == 0) {
        pieces_.push_back({kind, loadAddress_, {}});
        incoming_ = Padded(loadLength_);
      }
      return std::vector<std::uint8_t>{beginStatus_};
    }
    case kChecksum0:
      return Checksum(0);
    case kChecksum1:
      return Checksum(1);
    case kChecksum2:
      return Checksum(2);
    case kStart:
      // A start answered with a non-zero status also clears the mark of an earlier successful
      // start.
      started_ = startStatus_ == 0;
      return std::vector<std::uint8_t>{startStatus_};
    case kData:
      return dataReply_;
    case kBlock:
      return std::vector<std::uint8_t>(block_.begin(), block_.end());
    default:
      return std::nullopt;
  }
}

// The device has no host-to-device requests of its own; false makes the base class stall them.
bool SimRomEmulatorDevice::OwnVendorOut(const platform::usb::SetupPacket&) { return false; }

std::vector<std::uint8_t> SimRomEmulatorDevice::OwnBulkIn(std::uint32_t) { return {}; }

std::uint32_t SimRomEmulatorDevice::OwnBulkOut(std::span<const std::uint8_t> data) {
  const std::size_t taken = std::min(data.size(), incoming_);
  // Besides skipping empty work, this guards back() below: before the first accepted begin
  // incoming_ is 0 and pieces_ may be empty.
  if (taken == 0) return 0;
  std::vector<std::uint8_t>& piece = pieces_.back().data;
  for (std::size_t i = 0; i < taken; ++i) {
    if (piece.size() < loadLength_) piece.push_back(data[i]);  // the pad is not data
  }
  // With length 5, transfers of 4 and 2 bytes bring this from 6 to 2 to 0, and the piece ends with
  // 5 bytes.
  incoming_ -= taken;
  return static_cast<std::uint32_t>(taken);
}

}  // namespace brevix::sim
