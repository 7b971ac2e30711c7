#include "devices/sim/ch347_device.h"

#include <algorithm>

#include "devices/usb/ch341a_protocol.h"
#include "devices/usb/ch347_protocol.h"

namespace brevix::sim {
namespace ch341a = usb::ch341a;
namespace ch347 = usb::ch347;
namespace {

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The payload of a well-formed frame: its length header matches the
// transfer, which holds nothing else.
const std::uint8_t* payloadOf(const std::uint8_t* frame, std::size_t n, std::size_t& length) {
  if (n < ch347::kHeaderSize || n > ch347::kFrameSize) return nullptr;
  length = le16(frame + 1);
  if (length != n - ch347::kHeaderSize) return nullptr;
  return frame + ch347::kHeaderSize;
}

std::uint32_t readCount(const std::uint8_t* payload) {
  return std::uint32_t{payload[0]} | std::uint32_t{payload[1]} << 8 |
         std::uint32_t{payload[2]} << 16 | std::uint32_t{payload[3]} << 24;
}

}  // namespace

std::size_t Ch347Device::spiBytesOf(const std::uint8_t* frame, std::size_t n) {
  std::size_t length = 0;
  const std::uint8_t* payload = payloadOf(frame, n, length);
  if (payload == nullptr) return 0;
  switch (frame[0]) {
    case ch347::kWrite:
    case ch347::kWriteRead: return length <= ch347::kMaxPayload ? length : 0;
    case ch347::kRead:
      return length == 4 ? std::min<std::size_t>(readCount(payload), ch347::kMaxPayload) : 0;
    default: return 0;
  }
}

std::size_t Ch347Device::answerBytesOf(const std::uint8_t* frame, std::size_t n) {
  std::size_t length = 0;
  if (payloadOf(frame, n, length) == nullptr) return 0;
  switch (frame[0]) {
    case ch347::kSetConfig: return length == ch347::kConfigPayload ? ch347::kHeaderSize + 1 : 0;
    case ch347::kWrite: return ch347::kHeaderSize + 1;
    case ch347::kWriteRead: return ch347::kHeaderSize + length;
    case ch347::kRead: {
      std::size_t first = spiBytesOf(frame, n);
      return first > 0 ? ch347::kHeaderSize + first : 0;
    }
    default: return 0;
  }
}

void Ch347Device::receive(const std::uint8_t* frame, std::size_t n, SpiDevice& pins) {
  std::size_t length = 0;
  const std::uint8_t* payload = payloadOf(frame, n, length);
  // A new command while a read still clocks is not how the device is
  // driven: the read would swallow it.
  if (payload == nullptr || readLeft_ > 0) {
    ++dropped_;
    return;
  }
  switch (frame[0]) {
    case ch347::kSetConfig:
      if (length != ch347::kConfigPayload) break;
      configure(payload, length);
      answer(ch347::kSetConfig, &ch347::kStatusOk, 1);
      return;
    case ch347::kChipSelect:
      if (length != ch347::kChipSelectPayload) break;
      chipSelect(payload, length, pins);
      return;
    case ch347::kWrite:
      if (length > ch347::kMaxPayload) break;
      clock(payload, nullptr, length, pins);
      answer(ch347::kWrite, &ch347::kStatusOk, 1);
      return;
    case ch347::kWriteRead: {
      if (length > ch347::kMaxPayload) break;
      std::vector<std::uint8_t> in(length, 0xFF);
      clock(payload, in.data(), length, pins);
      answer(ch347::kWriteRead, in.data(), in.size());
      return;
    }
    case ch347::kRead:
      if (length != 4) break;
      readLeft_ = readCount(payload);
      return;
    default: break;
  }
  ++dropped_;
}

std::size_t Ch347Device::readPiece(SpiDevice& pins) {
  std::size_t n = std::min(readLeft_, ch347::kMaxPayload);
  if (n == 0) return 0;
  std::vector<std::uint8_t> mosi(n, config_.outByte);
  std::vector<std::uint8_t> in(n, 0xFF);
  clock(mosi.data(), in.data(), n, pins);
  answer(ch347::kRead, in.data(), n);
  readLeft_ -= n;
  return n;
}

std::optional<std::vector<std::uint8_t>> Ch347Device::nextReply() {
  if (replies_.empty()) return std::nullopt;
  std::vector<std::uint8_t> reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

bool Ch347Device::chipSelected() const { return lineAsserted_ != config_.csActiveHigh; }

void Ch347Device::configure(const std::uint8_t* payload, std::size_t) {
  config_.master = le16(payload + ch347::kCfgMasterMode) == ch347::kMasterMode;
  int polarity = (le16(payload + ch347::kCfgPolarity) & 0x0002) != 0 ? 1 : 0;
  int phase = (le16(payload + ch347::kCfgPhase) & 0x0001) != 0 ? 1 : 0;
  config_.mode = polarity << 1 | phase;
  config_.divisor = (payload[ch347::kCfgDivisor] >> ch347::kDivisorShift) & ch347::kMostDivisor;
  config_.lsbFirst = (le16(payload + ch347::kCfgBitOrder) & ch347::kLsbFirst) != 0;
  config_.outByte = payload[ch347::kCfgOutByte];
  config_.csActiveHigh = (payload[ch347::kCfgCsPolarity] & ch347::kCs1ActiveHigh) != 0;
  configured_ = true;
}

// The line's level is what the chip sees: with an active-high setting a
// "deassert" pulls it low.
void Ch347Device::chipSelect(const std::uint8_t* payload, std::size_t, SpiDevice& pins) {
  std::uint8_t cs1 = payload[ch347::kCs1Offset];
  if ((cs1 & ch347::kCsChange) == 0) return;
  setLine((cs1 & ch347::kCsDeassert) == 0, pins);
}

void Ch347Device::setLine(bool asserted, SpiDevice& pins) {
  bool wasLow = chipSelected();
  lineAsserted_ = asserted;
  line_.changed(wasLow, chipSelected(), pins);
}

// Only SPI mode 0 or 3, most significant bit first, reaches a 25-series
// chip as sent; another mode shifts every byte by a bit, LSB first
// reverses them.
void Ch347Device::clock(const std::uint8_t* mosi, std::uint8_t* miso, std::size_t n,
                        SpiDevice& pins) {
  if (!config_.master || !chipSelected() || !line_.selects(pins)) {
    unselectedBytes_ += n;
    return;  // MISO reads as its pull-up
  }
  std::vector<std::uint8_t> out(mosi, mosi + n);
  bool shifted = config_.mode == 1 || config_.mode == 2;
  for (auto& b : out) {
    if (config_.lsbFirst) b = ch341a::reverseBits(b);
    if (shifted) b = static_cast<std::uint8_t>(b << 1 | 1);
  }
  std::vector<std::uint8_t> in(n, 0xFF);
  pins.transfer(out.data(), in.data(), n);
  if (miso == nullptr) return;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = in[i];
    if (shifted) b = static_cast<std::uint8_t>(b >> 1 | 0x80);
    if (config_.lsbFirst) b = ch341a::reverseBits(b);
    miso[i] = b;
  }
}

void Ch347Device::answer(std::uint8_t command, const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t> frame{command, static_cast<std::uint8_t>(n & 0xFF),
                                  static_cast<std::uint8_t>(n >> 8)};
  frame.insert(frame.end(), data, data + n);
  replies_.push_back(std::move(frame));
}

}  // namespace brevix::sim
