#include "devices/ostrave/ch347_link.h"

#include "devices/chips/spi25_commands.h"
#include "devices/ostrave/ch347_clock.h"
#include "devices/ostrave/ostrave.h"
#include "devices/usb/ch347_protocol.h"

namespace brevix::ostrave {
namespace ch347 = usb::ch347;
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRequestTimeout{1000};
// An exchange may take its SPI bytes' time at the clock, four times over,
// past a fixed allowance.
constexpr milliseconds kExchangeBase{1000};
constexpr int kSpiTimeMargin = 4;

int interfaceOf(std::uint16_t product) {
  return product == ch347::kCh347fProductId ? ch347::kCh347fInterface : ch347::kCh347tInterface;
}

}  // namespace

Ch347Link::Ch347Link(std::unique_ptr<usb::UsbHandle> usb, std::uint16_t product, int divisor)
    : UsbLinkBase(std::move(usb), ch347::kBulkIn, ch347::kPacketSize),
      product_(product),
      divisor_(ch347ClockOf(divisor).divisor) {}

Ch347Link::~Ch347Link() {
  if (!started_ || lost_) return;
  batch_.clear();
  batch_.chipSelect(false);
  usb::BulkExchange& exchange = batch_.exchange();
  usb_->bulkWrite(exchange.outEndpoint, exchange.out.data(), exchange.out.size(),
                  kRequestTimeout);
}

usb::UsbStatus Ch347Link::start() {
  usb::UsbStatus status = usb_->claimInterface(interfaceOf(product_));
  if (status != usb::UsbStatus::Ok) return status;
  batch_.clear();
  batch_.configure(divisor_);
  batch_.chipSelect(false);
  if (!flush()) return failure_ != usb::UsbStatus::Ok ? failure_ : usb::UsbStatus::Failed;
  started_ = true;
  return usb::UsbStatus::Ok;
}

bool Ch347Link::answers() {
  if (lost_) return false;
  usb::UsbId id{};
  usb::UsbStatus status = usb_->deviceDescriptor(id, kRequestTimeout);
  if (status != usb::UsbStatus::Ok) {
    fail(status);
    return false;
  }
  if (id.vendor != ch347::kVendorId || id.product != product_) {
    fail(usb::UsbStatus::NotFound);
    return false;
  }
  // A status read: any chip, or none, gives a byte back for each clocked.
  const std::uint8_t command = spi25::kReadStatus;
  std::uint8_t reply = 0;
  queue(&command, 1, &reply, 1);
  return flush();
}

void Ch347Link::queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
                      std::size_t inCount) {
  batch_.chipSelect(true);
  if (inCount == 0) {
    batch_.write(out, outCount);
  } else if (outCount + inCount <= ch347::kMaxPayload) {
    batch_.writeRead(out, outCount, in, inCount);
  } else {
    batch_.write(out, outCount);
    batch_.read(in, inCount);
  }
  batch_.chipSelect(false);
}

std::size_t Ch347Link::statusReadsPerPage() const { return ch347::kMaxPayload - 1; }

std::chrono::nanoseconds Ch347Link::spiByteTime() const {
  return std::chrono::nanoseconds(
      static_cast<std::int64_t>(8e9 / ch347::clockHz(divisor_)));
}

milliseconds Ch347Link::timeoutFor(std::size_t spiBytes) const {
  auto spi = spiByteTime() * static_cast<std::int64_t>(spiBytes) * kSpiTimeMargin;
  return kExchangeBase + std::chrono::duration_cast<milliseconds>(spi);
}

bool Ch347Link::flush() {
  if (batch_.empty()) return failure_ == usb::UsbStatus::Ok;
  drainIfStale();
  if (failure_ != usb::UsbStatus::Ok) {
    batch_.deliverNothing();
    batch_.clear();
    return false;
  }
  usb::BulkExchange& exchange = batch_.exchange();
  usb::UsbStatus status = usb_->exchange(exchange, timeoutFor(batch_.spiBytes()));
  if (status == usb::UsbStatus::Ok && !batch_.deliver()) status = usb::UsbStatus::Failed;
  if (status != usb::UsbStatus::Ok) {
    fail(status);
    batch_.deliverNothing();
  }
  batch_.clear();
  return status == usb::UsbStatus::Ok;
}

bool Ch347Link::beginCall() {
  batch_.clear();
  return forgetFailure();
}

ProgrammerReport Ch347Link::describe() const {
  std::uint32_t flags = OSTRAVE_PROGRAMMER_CLOCK_SET;
  if (usb_->simulated()) flags |= OSTRAVE_PROGRAMMER_SIMULATED;
  const char* name = product_ == ch347::kCh347fProductId ? "CH347F" : "CH347T";
  return {"ch347", name, ch347ClockOf(divisor_).khz, flags, ch347::kVendorId, product_};
}

// The clock changes only once the device has taken it.
bool Ch347Link::setClock(std::uint32_t khz, std::uint32_t& set) {
  const Ch347Clock& wanted = ch347ClockAtMost(khz);
  if (wanted.divisor != divisor_ && !lost_) {
    batch_.clear();
    batch_.configure(wanted.divisor);
    if (flush()) divisor_ = wanted.divisor;
  }
  set = ch347ClockOf(divisor_).khz;
  return !failed() && !lost_;
}

}  // namespace brevix::ostrave
