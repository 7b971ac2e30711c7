#include "devices/ostrave/ch347_link.h"

#include <algorithm>
#include <cstring>

#include "devices/ostrave/backend_report.h"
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

Ch347Batch::Ch347Batch() : UsbFrames(ch347::kBulkOut, ch347::kBulkIn) {
  answerWith(*this, ch347::kPacketSize);
}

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
  answers_.push_back({.command = ch347::kSetConfig, .dataBytes = 1, .status = true});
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
    answers_.push_back({.command = ch347::kWrite, .dataBytes = 1, .status = true});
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
  answers_.push_back({.command = ch347::kWriteRead, .dataBytes = n, .into = in, .skip = outCount});
  spiBytes_ += n;
}

// The device answers a read in frames of its own choosing, as full as they
// go on the devices the public drivers meet.
void Ch347Batch::read(std::uint8_t* into, std::size_t n) {
  if (n == 0) return;
  std::uint8_t count[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  frame(ch347::kRead, count, sizeof count);
  answers_.push_back({.command = ch347::kRead, .dataBytes = n, .into = into});
  spiBytes_ += n;
}

// Frames as the length headers mark them; one may go on past a transfer
// that the buffer's end cut, never past a short packet.
usb::UsbStatus Ch347Batch::take(const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t> joined;
  if (!cut_.empty()) {
    joined = std::move(cut_);
    cut_.clear();
    joined.insert(joined.end(), data, data + n);
  }
  const std::uint8_t* bytes = joined.empty() ? data : joined.data();
  const std::size_t total = joined.empty() ? n : joined.size();
  std::size_t at = 0;
  while (total - at >= ch347::kHeaderSize) {
    const std::uint8_t* head = bytes + at;
    std::size_t length = static_cast<std::size_t>(head[1] | head[2] << 8);
    if (length > ch347::kMaxPayload) return usb::UsbStatus::Failed;  // no frame of the device
    if (total - at < ch347::kHeaderSize + length) break;
    usb::UsbStatus status = takeFrame(head[0], head + ch347::kHeaderSize, length);
    if (status != usb::UsbStatus::Ok) return status;
    at += ch347::kHeaderSize + length;
  }
  if (at == total) return usb::UsbStatus::Ok;
  if (n < ch347::kPacketSize) return usb::UsbStatus::ShortReply;
  cut_.assign(bytes + at, bytes + total);
  return usb::UsbStatus::Ok;
}

usb::UsbStatus Ch347Batch::takeFrame(std::uint8_t command, const std::uint8_t* data,
                                     std::size_t n) {
  if (current_ >= answers_.size()) return usb::UsbStatus::Failed;  // nothing more was asked
  const Answer& answer = answers_[current_];
  if (command != answer.command) return usb::UsbStatus::Failed;
  if (answer.status) {
    if (n > 1) return usb::UsbStatus::Failed;
    if (n == 0) {
      note(kNoStatusByte, "a frame came back without its status byte; taken");
    } else if (data[0] != ch347::kStatusOk) {
      note(kStatusNotOk,
           "a status byte other than 00h came back; taken, as the public drivers "
           "take it");
    }
    ++current_;
    return usb::UsbStatus::Ok;
  }
  const std::size_t owed = answer.dataBytes - currentGot_;
  if (n > owed) return usb::UsbStatus::Failed;
  if (n != std::min(owed, ch347::kMaxPayload)) {
    note(kOtherSplit, "data came in frames of other lengths than the full 507 bytes; taken");
  }
  if (answer.into != nullptr) {
    // Bytes [currentGot_, currentGot_ + n) of the answer; the first `skip` are not wanted.
    std::size_t from = std::max(currentGot_, answer.skip);
    std::size_t to = currentGot_ + n;
    if (to > from)
      std::memcpy(answer.into + (from - answer.skip), data + (from - currentGot_), to - from);
  }
  currentGot_ += n;
  if (currentGot_ == answer.dataBytes) {
    ++current_;
    currentGot_ = 0;
  }
  return usb::UsbStatus::Ok;
}

std::size_t Ch347Batch::transfersDue() const {
  std::size_t due = 0;
  for (std::size_t i = current_; i < answers_.size(); ++i) {
    const Answer& answer = answers_[i];
    std::size_t owed = answer.dataBytes - (i == current_ ? currentGot_ : 0);
    due += answer.status ? 1 : (owed + ch347::kMaxPayload - 1) / ch347::kMaxPayload;
  }
  return due;
}

void Ch347Batch::note(Oddity oddity, const char* what) {
  if ((noted_ & oddity) != 0) return;
  noted_ |= oddity;
  reportBackend(kCh347Programmer.tag, "%s", what);
}

bool Ch347Batch::deliver() {
  if (current_ == answers_.size() && cut_.empty()) return true;
  deliverNothing();
  return false;
}

void Ch347Batch::deliverNothing() {
  for (const Answer& answer : answers_) {
    if (answer.into != nullptr) std::memset(answer.into, 0xFF, answer.dataBytes - answer.skip);
  }
}

void Ch347Batch::clear() {
  UsbFrames::clear();
  answers_.clear();
  current_ = 0;
  currentGot_ = 0;
  cut_.clear();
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
