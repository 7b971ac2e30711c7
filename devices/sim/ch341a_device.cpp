#include "devices/sim/ch341a_device.h"

#include <algorithm>

#include "devices/usb/ch341a_protocol.h"

namespace brevix::sim {
namespace ch341a = usb::ch341a;

PacketWork workOf(const std::uint8_t* packet, std::size_t n) {
  PacketWork work;
  if (n == 0) return work;
  n = std::min(n, ch341a::kPacketSize);
  if (packet[0] == ch341a::kSpiStream) {
    work.spiBytes = n - 1;
    work.replyBytes = n - 1;
    return work;
  }
  if (packet[0] != ch341a::kUioStream) return work;
  for (std::size_t i = 1; i < n; ++i) {
    std::uint8_t kind = packet[i] & ch341a::kUioKindMask;
    if (kind == ch341a::kUioDelayMicroseconds) {
      work.delay += (packet[i] & ch341a::kUioValueMask) * kNanosPerMicrosecond;
    } else if (packet[i] == ch341a::kUioReadInputs) {
      ++work.replyBytes;
    } else if (kind == 0) {
      break;  // the end marker, or not a sub-command: the stream stops
    }
  }
  return work;
}

void Ch341aDevice::receive(const std::uint8_t* packet, std::size_t n, SpiDevice& pins) {
  if (n == 0) return;
  n = std::min(n, ch341a::kPacketSize);
  switch (packet[0]) {
    case ch341a::kUioStream: runUio(packet + 1, n - 1, pins); break;
    case ch341a::kI2cStream: runI2c(packet + 1, n - 1); break;
    case ch341a::kSpiStream: runSpi(packet + 1, n - 1, pins); break;
    default: break;  // not a command of SPI mode
  }
}

std::optional<std::vector<std::uint8_t>> Ch341aDevice::nextReply() {
  if (replies_.empty()) return std::nullopt;
  std::vector<std::uint8_t> reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

bool Ch341aDevice::chipSelectLow() const {
  return (directions_ & ch341a::kPinCs) != 0 && (outputs_ & ch341a::kPinCs) == 0;
}

void Ch341aDevice::reset() { *this = Ch341aDevice(); }

void Ch341aDevice::runUio(const std::uint8_t* body, std::size_t n, SpiDevice& pins) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t value = body[i] & ch341a::kUioValueMask;
    switch (body[i] & ch341a::kUioKindMask) {
      case ch341a::kUioSetOutputs: setPins(value, directions_, pins); break;
      case ch341a::kUioSetDirections: setPins(outputs_, value, pins); break;
      case ch341a::kUioDelayMicroseconds: break;  // simulated time does not pass
      default:
        if (body[i] == ch341a::kUioEnd) return;
        if (body[i] == ch341a::kUioReadInputs) {
          // MISO idles high; the other pins read back as driven.
          replies_.push_back({static_cast<std::uint8_t>(outputs_ | ch341a::kPinMiso)});
          break;
        }
        return;  // not a UIO sub-command: the stream stops here
    }
  }
}

void Ch341aDevice::runI2c(const std::uint8_t* body, std::size_t n) {
  for (std::size_t i = 0; i < n && body[i] != ch341a::kI2cEnd; ++i) {
    if ((body[i] & 0xFC) == ch341a::kI2cSetSpeed) i2cSpeed_ = body[i] & 0x03;
  }
}

void Ch341aDevice::runSpi(const std::uint8_t* body, std::size_t n, SpiDevice& pins) {
  if (n == 0) return;
  std::vector<std::uint8_t> reply(n, 0xFF);
  if (clocksSpi()) {
    std::vector<std::uint8_t> mosi(n);
    std::transform(body, body + n, mosi.begin(), ch341a::reverseBits);
    pins.transfer(mosi.data(), reply.data(), n);
    std::transform(reply.begin(), reply.end(), reply.begin(), ch341a::reverseBits);
  }
  replies_.push_back(std::move(reply));
}

// Without SCK and MOSI driven nothing reaches the chip, and MISO reads as
// its pull-up.
bool Ch341aDevice::clocksSpi() const {
  constexpr std::uint8_t kNeeded = ch341a::kPinSck | ch341a::kPinMosi;
  return (directions_ & kNeeded) == kNeeded;
}

void Ch341aDevice::setPins(std::uint8_t outputs, std::uint8_t directions, SpiDevice& pins) {
  bool wasLow = chipSelectLow();
  outputs_ = outputs;
  directions_ = directions;
  line_.changed(wasLow, chipSelectLow(), pins);
}

}  // namespace brevix::sim
