#include "devices/ostrave/ch341a_batch.h"

#include <algorithm>
#include <cstring>

#include "devices/usb/ch341a_protocol.h"

namespace brevix::ostrave {
namespace ch341a = usb::ch341a;

Ch341aBatch::Ch341aBatch() { clear(); }

void Ch341aBatch::pins(std::initializer_list<std::uint8_t> subCommands) {
  if (packetFill_ > 0 && packetFill_ < ch341a::kStreamBytesPerPacket) endTransfer();
  packetFill_ = 0;
  auto& out = exchange_.out;
  std::size_t start = out.size();
  out.push_back(ch341a::kUioStream);
  out.insert(out.end(), subCommands.begin(), subCommands.end());
  out.push_back(ch341a::kUioEnd);
  out.resize(start + ch341a::kPacketSize, 0x00);
}

void Ch341aBatch::stream(const std::uint8_t* mosi, std::uint8_t* replyInto, std::size_t n) {
  if (replyInto != nullptr && n > 0) destinations_.push_back({replyBytes_, replyInto, n});
  auto& out = exchange_.out;
  for (std::size_t i = 0; i < n; ++i) {
    if (packetFill_ == 0 || packetFill_ == ch341a::kStreamBytesPerPacket) {
      out.push_back(ch341a::kSpiStream);
      exchange_.inLengths.push_back(0);
      packetFill_ = 0;
    }
    out.push_back(ch341a::reverseBits(mosi != nullptr ? mosi[i] : 0xFF));
    ++exchange_.inLengths.back();
    ++packetFill_;
  }
  replyBytes_ += n;
}

usb::BulkExchange& Ch341aBatch::exchange() {
  endTransfer();
  return exchange_;
}

void Ch341aBatch::deliver() {
  const auto& in = exchange_.in;
  for (const auto& d : destinations_) {
    std::size_t have = in.size() > d.replyOffset ? std::min(d.n, in.size() - d.replyOffset) : 0;
    std::transform(in.begin() + static_cast<std::ptrdiff_t>(d.replyOffset),
                   in.begin() + static_cast<std::ptrdiff_t>(d.replyOffset + have), d.into,
                   ch341a::reverseBits);
    std::memset(d.into + have, 0xFF, d.n - have);
  }
}

void Ch341aBatch::deliverNothing() {
  for (const auto& d : destinations_) std::memset(d.into, 0xFF, d.n);
}

void Ch341aBatch::clear() {
  exchange_ = {};
  exchange_.outEndpoint = ch341a::kBulkOut;
  exchange_.inEndpoint = ch341a::kBulkIn;
  transferStart_ = 0;
  packetFill_ = 0;
  replyBytes_ = 0;
  destinations_.clear();
}

void Ch341aBatch::endTransfer() {
  std::size_t end = exchange_.out.size();
  if (end > transferStart_) exchange_.outLengths.push_back(end - transferStart_);
  transferStart_ = end;
  packetFill_ = 0;
}

}  // namespace brevix::ostrave
