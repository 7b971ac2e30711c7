#include "devices/ostrave/ch341a_link.h"

#include <cmath>

#include "devices/chips/spi25_commands.h"
#include "devices/ostrave/ostrave.h"
#include "devices/usb/ch341a_protocol.h"

namespace brevix::ostrave {
namespace ch341a = usb::ch341a;
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRequestTimeout{1000};
// An exchange may take as long as its SPI bytes take at the device's clock
// (about 5 us each), with a wide margin.
constexpr milliseconds kExchangeBase{1000};
constexpr std::size_t kBytesPerMillisecondAllowed = 20;

constexpr std::uint8_t out(std::uint8_t pins) { return ch341a::kUioSetOutputs | pins; }
constexpr std::uint8_t dir(std::uint8_t pins) { return ch341a::kUioSetDirections | pins; }

milliseconds timeoutFor(const usb::BulkExchange& exchange) {
  return kExchangeBase + milliseconds(exchange.out.size() / kBytesPerMillisecondAllowed);
}

}  // namespace

Ch341aLink::Ch341aLink(std::unique_ptr<usb::UsbHandle> usb)
    : UsbLinkBase(std::move(usb), ch341a::kBulkIn, ch341a::kPacketSize) {}

Ch341aLink::~Ch341aLink() {
  if (!started_ || lost_) return;
  const std::uint8_t release[] = {ch341a::kUioStream, out(ch341a::kOutputsIdle),
                                  dir(ch341a::kDirectionsReleased), ch341a::kUioEnd};
  usb_->bulkWrite(ch341a::kBulkOut, release, sizeof release, kRequestTimeout);
}

usb::UsbStatus Ch341aLink::start() {
  usb::UsbStatus status = usb_->claimInterface(ch341a::kInterface);
  if (status != usb::UsbStatus::Ok) return status;
  const std::uint8_t speed[] = {ch341a::kI2cStream,
                                ch341a::kI2cSetSpeed | ch341a::kI2cSpeed100kHz, ch341a::kI2cEnd};
  const std::uint8_t enable[] = {ch341a::kUioStream, out(ch341a::kOutputsIdle),
                                 dir(ch341a::kDirectionsSpi), ch341a::kUioEnd};
  status = usb_->bulkWrite(ch341a::kBulkOut, speed, sizeof speed, kRequestTimeout);
  if (status == usb::UsbStatus::Ok) {
    status = usb_->bulkWrite(ch341a::kBulkOut, enable, sizeof enable, kRequestTimeout);
  }
  if (status != usb::UsbStatus::Ok) {
    fail(status);
    return status;
  }
  started_ = true;
  return status;
}

bool Ch341aLink::answers() {
  if (lost_) return false;
  usb::UsbId id{};
  usb::UsbStatus status = usb_->deviceDescriptor(id, kRequestTimeout);
  if (status != usb::UsbStatus::Ok) {
    fail(status);
    return false;
  }
  if (id.vendor != ch341a::kVendorId || id.product != ch341a::kSpiModeProductId) {
    fail(usb::UsbStatus::NotFound);
    return false;
  }
  // A status read: any chip, or none, gives a byte back for each clocked.
  const std::uint8_t command = spi25::kReadStatus;
  std::uint8_t reply = 0;
  queue(&command, 1, &reply, 1);
  if (!flush()) return false;
  std::uint8_t version[2] = {};
  std::size_t got = 0;
  status = usb_->controlIn(ch341a::kVendorIn, ch341a::kVersionRequest, 0, 0, version,
                           sizeof version, got, kRequestTimeout);
  if (status == usb::UsbStatus::NoDevice) {
    fail(status);
    return false;
  }
  if (status == usb::UsbStatus::Ok && got > 0) {
    version_ = static_cast<std::uint16_t>(version[0] | (got > 1 ? version[1] << 8 : 0));
  }
  return true;
}

// Three deasserts give the chip its CS-high time before the assert.
void Ch341aLink::select() {
  batch_.pins({out(ch341a::kOutputsIdle), out(ch341a::kOutputsIdle), out(ch341a::kOutputsIdle),
               out(ch341a::kOutputsSelected)});
}

void Ch341aLink::queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
                       std::size_t inCount) {
  select();
  batch_.stream(out, nullptr, outCount);
  batch_.stream(nullptr, in, inCount);
}

std::size_t Ch341aLink::statusReadsPerPage() const { return ch341a::kStreamBytesPerPacket - 1; }

// The device's one clock.
std::chrono::nanoseconds Ch341aLink::spiByteTime() const {
  return std::chrono::nanoseconds(std::llround(8e9 / ch341a::kSpiClockHz));
}

bool Ch341aLink::flush() {
  if (batch_.empty()) return failure_ == usb::UsbStatus::Ok;
  drainIfStale();
  if (failure_ != usb::UsbStatus::Ok) {
    batch_.deliverNothing();
    batch_.clear();
    return false;
  }
  usb::BulkExchange& exchange = batch_.exchange();
  usb::UsbStatus status = usb_->exchange(exchange, timeoutFor(exchange));
  if (status == usb::UsbStatus::Ok) {
    batch_.deliver();
  } else {
    fail(status);
    batch_.deliverNothing();
  }
  batch_.clear();
  return status == usb::UsbStatus::Ok;
}

ProgrammerReport Ch341aLink::describe() const {
  auto khz = static_cast<std::uint32_t>(ch341a::kSpiClockHz / 1000);
  std::uint32_t flags = usb_->simulated() ? OSTRAVE_PROGRAMMER_SIMULATED : 0u;
  return {"ch341a", "CH341A", khz, flags, ch341a::kVendorId, ch341a::kSpiModeProductId};
}

bool Ch341aLink::setClock(std::uint32_t, std::uint32_t& set) {
  set = describe().spiKhz;
  return !lost_;
}

bool Ch341aLink::beginCall() {
  batch_.clear();
  return forgetFailure();
}

}  // namespace brevix::ostrave
