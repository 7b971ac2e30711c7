#include "devices/ostrave/ch347_link.h"

#include <algorithm>
#include <cstring>

#include "devices/ostrave/ch347_clock.h"
#include "devices/ostrave/ostrave.h"
#include "devices/usb/ch347_protocol.h"

namespace brevix::ostrave {
namespace ch347 = usb::ch347;
namespace {

using std::chrono::milliseconds;
using usb::UsbStatus;

// An exchange may take its SPI bytes' time at the clock, four times over.
constexpr int kSpiTimeMargin = 4;

constexpr std::uint16_t kProducts[] = {ch347::kCh347tProductId, ch347::kCh347fProductId};

int interfaceOf(std::uint16_t product) {
  return product == ch347::kCh347fProductId ? ch347::kCh347fInterface : ch347::kCh347tInterface;
}

void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

const UsbProgrammer kCh347Programmer{
    .tag = "ch347",
    .name = "CH347",
    .vendor = ch347::kVendorId,
    .products = kProducts,
    .noneFound = "no CH347 programmer found (USB id 1a86:55db, a CH347T in mode 1, or "
                 "1a86:55de, a CH347F)",
    .noSpiInterface = "cannot set up the CH347: it has no SPI interface where its USB id says "
                      "(a CH347T must be in mode 1)",
    .link = [](std::unique_ptr<usb::UsbHandle> device,
               std::uint16_t product) -> std::shared_ptr<UsbLink> {
      return std::make_shared<Ch347Link>(std::move(device), product,
                                         ch347ClockFromEnvironment().divisor);
    },
};

// ---- the frames ------------------------------------------------------------------

Ch347Batch::Ch347Batch() : UsbFrames(ch347::kBulkOut, ch347::kBulkIn) {}

void Ch347Batch::frame(std::uint8_t command, const std::uint8_t* payload, std::size_t n) {
  auto& out = exchange_.out;
  out.push_back(command);
  out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  if (payload != nullptr) {
    out.insert(out.end(), payload, payload + n);
  } else {
    out.resize(out.size() + n, 0xFF);
  }
  exchange_.outLengths.push_back(ch347::kHeaderSize + n);
}

void Ch347Batch::expect(const Answer& answer) {
  answers_.push_back(answer);
  exchange_.inLengths.push_back(ch347::kHeaderSize + answer.dataBytes);
}

// Mode 0, most significant bit first, CS active low, chip select by
// command, 0xFF on MOSI while reading; the fields the vendor's driver
// sets are set as it sets them.
void Ch347Batch::configure(int divisor) {
  std::uint8_t payload[ch347::kConfigPayload] = {};
  put16(payload + ch347::kCfgMasterMode, ch347::kMasterMode);
  put16(payload + ch347::kCfgChipSelect, ch347::kSoftwareChipSelect);
  payload[ch347::kCfgDivisor] = static_cast<std::uint8_t>((divisor & ch347::kMostDivisor)
                                                          << ch347::kDivisorShift);
  put16(payload + ch347::kCfgCrc, 7);
  payload[ch347::kCfgOutByte] = 0xFF;
  frame(ch347::kSetConfig, payload, sizeof payload);
  expect({.command = ch347::kSetConfig, .dataBytes = 1, .status = true});
}

void Ch347Batch::chipSelect(bool asserted) {
  std::uint8_t payload[ch347::kChipSelectPayload] = {};
  payload[ch347::kCs1Offset] =
      ch347::kCsChange | (asserted ? ch347::kCsAssert : ch347::kCsDeassert);
  frame(ch347::kChipSelect, payload, sizeof payload);
}

void Ch347Batch::write(const std::uint8_t* data, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    std::size_t piece = std::min(ch347::kMaxPayload, n - done);
    frame(ch347::kWrite, data + done, piece);
    expect({.command = ch347::kWrite, .dataBytes = 1, .status = true});
    spiBytes_ += piece;
    done += piece;
  }
}

void Ch347Batch::writeRead(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
                           std::size_t inCount) {
  std::size_t n = outCount + inCount;
  std::vector<std::uint8_t> payload(n, 0xFF);
  std::copy(out, out + outCount, payload.begin());
  frame(ch347::kWriteRead, payload.data(), n);
  expect({.command = ch347::kWriteRead, .dataBytes = n, .into = in, .skip = outCount});
  spiBytes_ += n;
}

// The device answers a read in frames as full as they go.
void Ch347Batch::read(std::uint8_t* into, std::size_t n) {
  std::uint8_t count[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  frame(ch347::kRead, count, sizeof count);
  for (std::size_t done = 0; done < n;) {
    std::size_t piece = std::min(ch347::kMaxPayload, n - done);
    expect({.command = ch347::kRead, .dataBytes = piece, .into = into + done});
    done += piece;
  }
  spiBytes_ += n;
}

bool Ch347Batch::deliver() {
  const auto& in = exchange_.in;
  std::size_t at = 0;
  bool sound = true;
  for (const Answer& answer : answers_) {
    std::size_t size = ch347::kHeaderSize + answer.dataBytes;
    if (at + size > in.size()) {
      sound = false;
      break;
    }
    const std::uint8_t* frame = in.data() + at;
    std::size_t length = static_cast<std::size_t>(frame[1] | frame[2] << 8);
    const std::uint8_t* data = frame + ch347::kHeaderSize;
    bool right = frame[0] == answer.command && length == answer.dataBytes &&
                 (!answer.status || data[0] == ch347::kStatusOk);
    if (!right) {
      sound = false;
      break;
    }
    if (answer.into != nullptr) {
      std::memcpy(answer.into, data + answer.skip, answer.dataBytes - answer.skip);
    }
    at += size;
  }
  if (!sound) deliverNothing();
  return sound;
}

void Ch347Batch::deliverNothing() {
  for (const Answer& answer : answers_) {
    if (answer.into != nullptr) std::memset(answer.into, 0xFF, answer.dataBytes - answer.skip);
  }
}

void Ch347Batch::clear() {
  UsbFrames::clear();
  answers_.clear();
  spiBytes_ = 0;
}

// ---- the link ----------------------------------------------------------------------

Ch347Link::Ch347Link(std::unique_ptr<usb::UsbHandle> device, std::uint16_t product, int divisor)
    : UsbLink(std::move(device), {.id = {ch347::kVendorId, product},
                                  .interface = interfaceOf(product),
                                  .bulkIn = ch347::kBulkIn,
                                  .packetSize = ch347::kPacketSize}),
      product_(product),
      divisor_(ch347ClockOf(divisor).divisor) {}

Ch347Link::~Ch347Link() {
  if (!running()) return;
  batch_.clear();
  batch_.chipSelect(false);
  usb::BulkExchange& exchange = batch_.exchange();
  device_->bulkWrite(exchange.outEndpoint, exchange.out.data(), exchange.out.size(),
                     kRequestTimeout);
}

UsbStatus Ch347Link::setUp() {
  batch_.clear();
  batch_.configure(divisor_);
  batch_.chipSelect(false);
  if (flush()) return UsbStatus::Ok;
  return failure() != UsbStatus::Ok ? failure() : UsbStatus::Failed;
}

void Ch347Link::queueFrames(const SpiTransaction& t) {
  batch_.chipSelect(true);
  if (t.inCount == 0) {
    batch_.write(t.out, t.outCount);
  } else if (t.outCount + t.inCount <= ch347::kMaxPayload) {
    batch_.writeRead(t.out, t.outCount, t.in, t.inCount);
  } else {
    batch_.write(t.out, t.outCount);
    batch_.read(t.in, t.inCount);
  }
  batch_.chipSelect(false);
}

std::size_t Ch347Link::statusReadsPerPage() const { return ch347::kMaxPayload - 1; }

std::chrono::nanoseconds Ch347Link::spiByteTime() const {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(8e9 / ch347::clockHz(divisor_)));
}

milliseconds Ch347Link::timeoutFor(const usb::BulkExchange&) const {
  auto spi = spiByteTime() * static_cast<std::int64_t>(batch_.spiBytes()) * kSpiTimeMargin;
  return kExchangeAllowance + std::chrono::duration_cast<milliseconds>(spi);
}

ProgrammerReport Ch347Link::describe() const {
  std::uint32_t flags = OSTRAVE_PROGRAMMER_CLOCK_SET;
  if (device_->simulated()) flags |= OSTRAVE_PROGRAMMER_SIMULATED;
  return {.backend = kCh347Programmer.tag,
          .name = product_ == ch347::kCh347fProductId ? "CH347F" : "CH347T",
          .spiKhz = ch347ClockOf(divisor_).khz,
          .flags = flags,
          .usbVendor = ch347::kVendorId,
          .usbProduct = product_};
}

bool Ch347Link::setClock(std::uint32_t khz, std::uint32_t& set) {
  const Ch347Clock& wanted = ch347ClockAtMost(khz);
  if (wanted.divisor != divisor_ && !lost()) {
    batch_.clear();
    batch_.configure(wanted.divisor);
    if (flush()) divisor_ = wanted.divisor;
  }
  set = ch347ClockOf(divisor_).khz;
  return !failed() && !lost();
}

}  // namespace brevix::ostrave
