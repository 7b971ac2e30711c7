#include "devices/ostrave/ch341a_link.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "devices/ostrave/ostrave.h"
#include "devices/usb/ch341a_protocol.h"

namespace brevix::ostrave {
namespace ch341a = usb::ch341a;
namespace {

using std::chrono::milliseconds;
using usb::UsbStatus;

// An exchange may take as long as its SPI bytes take at the device's clock
// (about 5 us each), with a wide margin.
constexpr std::size_t kBytesPerMillisecondAllowed = 20;

constexpr std::uint8_t out(std::uint8_t pins) { return ch341a::kUioSetOutputs | pins; }
constexpr std::uint8_t dir(std::uint8_t pins) { return ch341a::kUioSetDirections | pins; }

constexpr std::uint16_t kProducts[] = {ch341a::kSpiModeProductId};

}  // namespace

const UsbProgrammer kCh341aProgrammer{
    .tag = "ch341a",
    .name = "CH341A",
    .vendor = ch341a::kVendorId,
    .products = kProducts,
    .noneFound = "no CH341A programmer found (USB id 1a86:5512)",
    .otherModeProduct = ch341a::kSerialModeProductId,
    .otherModeFound = "a CH341A is attached in serial mode (USB id 1a86:5523): set its mode "
                      "jumper to SPI/I2C (1a86:5512) and plug it in again",
    .link = [](std::unique_ptr<usb::UsbHandle> device, std::uint16_t) -> std::shared_ptr<UsbLink> {
      return std::make_shared<Ch341aLink>(std::move(device));
    },
};

// ---- the frames ------------------------------------------------------------------

// Each stream packet is answered by one short packet of as many bytes as
// it clocked.
Ch341aBatch::Ch341aBatch() : UsbFrames(ch341a::kBulkOut, ch341a::kBulkIn) {
  answerWith(replies_, ch341a::kPacketSize);
}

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
  if (replyInto != nullptr && n > 0) destinations_.push_back({.replyOffset = replyBytes_, .into = replyInto, .n = n});
  auto& out = exchange_.out;
  for (std::size_t i = 0; i < n; ++i) {
    if (packetFill_ == 0 || packetFill_ == ch341a::kStreamBytesPerPacket) {
      out.push_back(ch341a::kSpiStream);
      replies_.lengths.push_back(0);
      packetFill_ = 0;
    }
    out.push_back(ch341a::reverseBits(mosi != nullptr ? mosi[i] : 0xFF));
    ++replies_.lengths.back();
    ++packetFill_;
  }
  replyBytes_ += n;
}

usb::BulkExchange& Ch341aBatch::exchange() {
  endTransfer();
  return exchange_;
}

bool Ch341aBatch::deliver() {
  const auto& in = replies_.in;
  for (const auto& d : destinations_) {
    std::size_t have = in.size() > d.replyOffset ? std::min(d.n, in.size() - d.replyOffset) : 0;
    std::transform(in.begin() + static_cast<std::ptrdiff_t>(d.replyOffset),
                   in.begin() + static_cast<std::ptrdiff_t>(d.replyOffset + have), d.into,
                   ch341a::reverseBits);
    std::memset(d.into + have, 0xFF, d.n - have);
  }
  return true;
}

void Ch341aBatch::deliverNothing() {
  for (const auto& d : destinations_) std::memset(d.into, 0xFF, d.n);
}

void Ch341aBatch::clear() {
  UsbFrames::clear();
  replies_.clear();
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

// ---- the link ----------------------------------------------------------------------

Ch341aLink::Ch341aLink(std::unique_ptr<usb::UsbHandle> device)
    : UsbLink(std::move(device), {.id = {ch341a::kVendorId, ch341a::kSpiModeProductId},
                                  .interface = ch341a::kInterface,
                                  .bulkIn = ch341a::kBulkIn,
                                  .packetSize = ch341a::kPacketSize}) {}

Ch341aLink::~Ch341aLink() {
  if (!running()) return;
  const std::uint8_t release[] = {ch341a::kUioStream, out(ch341a::kOutputsIdle),
                                  dir(ch341a::kDirectionsReleased), ch341a::kUioEnd};
  device_->bulkWrite(ch341a::kBulkOut, release, sizeof release, kRequestTimeout);
}

UsbStatus Ch341aLink::setUp() {
  const std::uint8_t speed[] = {ch341a::kI2cStream,
                                ch341a::kI2cSetSpeed | ch341a::kI2cSpeed100kHz, ch341a::kI2cEnd};
  const std::uint8_t enable[] = {ch341a::kUioStream, out(ch341a::kOutputsIdle),
                                 dir(ch341a::kDirectionsSpi), ch341a::kUioEnd};
  UsbStatus status = device_->bulkWrite(ch341a::kBulkOut, speed, sizeof speed, kRequestTimeout);
  if (status != UsbStatus::Ok) return status;
  return device_->bulkWrite(ch341a::kBulkOut, enable, sizeof enable, kRequestTimeout);
}

bool Ch341aLink::answersMore() {
  std::uint8_t version[2] = {};
  std::size_t got = 0;
  UsbStatus status = device_->controlIn(ch341a::kVendorIn, ch341a::kVersionRequest, 0, 0, version,
                                        sizeof version, got, kRequestTimeout);
  if (status == UsbStatus::NoDevice) {
    fail(status);
    return false;
  }
  if (status == UsbStatus::Ok && got > 0) {
    version_ = static_cast<std::uint16_t>(version[0] | (got > 1 ? version[1] << 8 : 0));
  }
  return true;
}

// Three deasserts give the chip its CS-high time before the assert.
void Ch341aLink::select() {
  batch_.pins({out(ch341a::kOutputsIdle), out(ch341a::kOutputsIdle), out(ch341a::kOutputsIdle),
               out(ch341a::kOutputsSelected)});
}

void Ch341aLink::queueFrames(const SpiTransaction& t) {
  select();
  batch_.stream(t.out, nullptr, t.outCount);
  batch_.stream(nullptr, t.in, t.inCount);
}

std::size_t Ch341aLink::statusReadsPerPage() const { return ch341a::kStreamBytesPerPacket - 1; }

// At its quoted clock: a poll sized by it covers its time on any board.
std::chrono::nanoseconds Ch341aLink::spiByteTime() const {
  return std::chrono::nanoseconds(std::llround(8e9 / ch341a::kQuotedSpiClockHz));
}

milliseconds Ch341aLink::timeoutFor(const usb::BulkExchange& exchange) const {
  return kExchangeAllowance + milliseconds(exchange.out.size() / kBytesPerMillisecondAllowed);
}

ProgrammerReport Ch341aLink::describe() const {
  return {.backend = kCh341aProgrammer.tag,
          .name = kCh341aProgrammer.name,
          .spiKhz = static_cast<std::uint32_t>(ch341a::kSpiClockHz / 1000),
          .flags = device_->simulated() ? std::uint32_t{OSTRAVE_PROGRAMMER_SIMULATED} : 0u,
          .usbVendor = ch341a::kVendorId,
          .usbProduct = ch341a::kSpiModeProductId};
}

bool Ch341aLink::setClock(std::uint32_t, std::uint32_t& set) {
  set = describe().spiKhz;
  return !lost();
}

}  // namespace brevix::ostrave
