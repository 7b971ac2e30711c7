#include "devices/ostrave/ft232h_link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "devices/ostrave/backend_report.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::ostrave {
namespace ft232h = usb::ft232h;
namespace {

using std::chrono::milliseconds;
using usb::UsbStatus;

// The latency timer: 1 ms, the least, for the packets a send-immediate
// does not flush (a status read cut short by a failure).
constexpr std::uint16_t kLatencyMs = 1;
// IN transfers of whole packets, and OUT transfers of the command stream.
constexpr std::size_t kInTransfer = 32 * ft232h::kPacketSize;
constexpr std::size_t kOutTransfer = 16 * 1024;
// An exchange may take its SPI bytes' time at the clock, four times over.
constexpr int kSpiTimeMargin = 4;

constexpr std::uint16_t kProducts[] = {ft232h::kFt232hProductId, ft232h::kFt2232hProductId,
                                       ft232h::kFt4232hProductId};

const char* nameOf(std::uint16_t product) {
  switch (product) {
    case ft232h::kFt2232hProductId: return "FT2232H";
    case ft232h::kFt4232hProductId: return "FT4232H";
    default: return "FT232H";
  }
}

}  // namespace

const usb::ft232h::Channel& ft232hChannelFromEnvironment(std::uint16_t product) {
  const char* value = std::getenv("OSTRAVE_FT232H_INTERFACE");
  std::string text = value != nullptr ? value : "";
  if (text.empty() || text == "A" || text == "a") return ft232h::kChannelA;
  if ((text == "B" || text == "b") && product != ft232h::kFt232hProductId) return ft232h::kChannelB;
  if (text == "B" || text == "b") return ft232h::kChannelA;  // the FT232H's one channel
  static std::mutex lock;
  static std::string said;
  std::lock_guard guard(lock);
  if (said != text) {
    said = text;
    reportBackend("ft232h", "OSTRAVE_FT232H_INTERFACE '%s' is not A or B; using A", text.c_str());
  }
  return ft232h::kChannelA;
}

const UsbProgrammer kFt232hProgrammer{
    .tag = "ft232h",
    .name = "FTDI adapter",
    .vendor = ft232h::kVendorId,
    .products = kProducts,
    .noneFound =
        "no FTDI MPSSE adapter found (USB id 0403:6014, an FT232H, 0403:6010, an "
        "FT2232H, or 0403:6011, an FT4232H)",
    .noSpiInterface =
        "cannot set up the FTDI adapter: it has no channel where "
        "OSTRAVE_FT232H_INTERFACE says",
    .link = [](std::unique_ptr<usb::UsbHandle> device,
               std::uint16_t product) -> std::shared_ptr<UsbLink> {
      return std::make_shared<Ft232hLink>(std::move(device), product,
                                          ft232hChannelFromEnvironment(product),
                                          kFt232hClockSteps.fromEnvironment().divisor);
    },
};

// ---- the commands ------------------------------------------------------------------

Ft232hBatch::Ft232hBatch(const usb::ft232h::Channel& channel)
    : UsbFrames(channel.bulkOut, channel.bulkIn) {
  answerWith(*this, kInTransfer);
}

void Ft232hBatch::commands(std::initializer_list<std::uint8_t> bytes) {
  exchange_.out.insert(exchange_.out.end(), bytes.begin(), bytes.end());
}

void Ft232hBatch::expect(std::uint8_t* into, std::size_t n) {
  places_.push_back({into, n});
  expected_ += n;
}

void Ft232hBatch::chipSelect(bool asserted) {
  commands({ft232h::kSetLowPins, asserted ? ft232h::kPinsSelected : ft232h::kPinsIdle,
            ft232h::kPinsOut});
}

void Ft232hBatch::shiftCommand(std::uint8_t opcode, std::size_t n) {
  const std::size_t length = n - 1;
  commands(
      {opcode, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)});
}

void Ft232hBatch::write(const std::uint8_t* data, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    std::size_t piece = std::min(ft232h::kMostShiftBytes, n - done);
    shiftCommand(ft232h::kBytesOut, piece);
    exchange_.out.insert(exchange_.out.end(), data + done, data + done + piece);
    spiBytes_ += piece;
    done += piece;
  }
}

void Ft232hBatch::read(std::uint8_t* into, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    std::size_t piece = std::min(ft232h::kMostShiftBytes, n - done);
    shiftCommand(ft232h::kBytesIn, piece);
    expect(into + done, piece);
    spiBytes_ += piece;
    done += piece;
  }
}

usb::BulkExchange& Ft232hBatch::exchange() {
  if (closed_) return exchange_;
  closed_ = true;
  if (expected_ > 0 && expected_ % ft232h::kPacketData == 0) {
    commands({ft232h::kGetLowPins});
    expect(&pins_, 1);
  }
  if (expected_ > 0) commands({ft232h::kSendImmediate});
  for (std::size_t at = 0; at < exchange_.out.size(); at += kOutTransfer) {
    exchange_.outLengths.push_back(std::min(kOutTransfer, exchange_.out.size() - at));
  }
  return exchange_;
}

// Every packet of a transfer but its last is full, so the status bytes
// sit at each packet's start.
usb::UsbStatus Ft232hBatch::take(const std::uint8_t* data, std::size_t n) {
  for (std::size_t at = 0; at < n; at += ft232h::kPacketSize) {
    std::size_t packet = std::min(ft232h::kPacketSize, n - at);
    if (packet < ft232h::kStatusBytes) return UsbStatus::ShortReply;
    std::size_t bytes = packet - ft232h::kStatusBytes;
    if (in_.size() + bytes > expected_) return UsbStatus::Failed;  // more than asked
    const std::uint8_t* payload = data + at + ft232h::kStatusBytes;
    in_.insert(in_.end(), payload, payload + bytes);
  }
  return UsbStatus::Ok;
}

std::size_t Ft232hBatch::transfersDue() const {
  const std::size_t perTransfer = kInTransfer / ft232h::kPacketSize * ft232h::kPacketData;
  return (expected_ - in_.size() + perTransfer - 1) / perTransfer;
}

bool Ft232hBatch::deliver() {
  if (in_.size() != expected_) {
    deliverNothing();
    return false;
  }
  std::size_t at = 0;
  for (const Place& place : places_) {
    std::memcpy(place.into, in_.data() + at, place.n);
    at += place.n;
  }
  return true;
}

void Ft232hBatch::deliverNothing() {
  for (const Place& place : places_) std::memset(place.into, 0xFF, place.n);
}

void Ft232hBatch::clear() {
  UsbFrames::clear();
  places_.clear();
  expected_ = 0;
  in_.clear();
  spiBytes_ = 0;
  closed_ = false;
}

// ---- the link ----------------------------------------------------------------------

Ft232hLink::Ft232hLink(std::unique_ptr<usb::UsbHandle> device, std::uint16_t product,
                       const usb::ft232h::Channel& channel, int divisor)
    : UsbLink(std::move(device), {.id = {ft232h::kVendorId, product},
                                  .interface = channel.interface,
                                  .bulkIn = channel.bulkIn,
                                  .packetSize = ft232h::kPacketSize}),
      product_(product),
      channel_(channel),
      divisor_(kFt232hClockSteps.of(divisor).divisor),
      batch_(channel) {}

Ft232hLink::~Ft232hLink() {
  if (!running()) return;
  batch_.clear();
  batch_.commands({ft232h::kSetLowPins, 0x00, 0x00});
  usb::BulkExchange& exchange = batch_.exchange();
  device_->bulkWrite(exchange.outEndpoint, exchange.out.data(), exchange.out.size(),
                     kRequestTimeout);
}

UsbStatus Ft232hLink::request(std::uint8_t request, std::uint16_t value) {
  return device_->controlOut(ft232h::kVendorOut, request, value, channel_.requestIndex, nullptr, 0,
                             kRequestTimeout);
}

UsbStatus Ft232hLink::setUp() {
  const std::pair<std::uint8_t, std::uint16_t> requests[] = {
      {ft232h::kReset, ft232h::kResetChannel},
      {ft232h::kReset, ft232h::kPurgeRx},
      {ft232h::kReset, ft232h::kPurgeTx},
      {ft232h::kSetLatencyTimer, kLatencyMs},
      {ft232h::kSetBitMode, ft232h::kBitModeReset << 8},
      {ft232h::kSetBitMode, ft232h::kBitModeMpsse << 8},
  };
  for (const auto& [code, value] : requests) {
    UsbStatus status = request(code, value);
    if (status != UsbStatus::Ok) return status;
  }
  if (configure(divisor_)) return UsbStatus::Ok;
  return failure() != UsbStatus::Ok ? failure() : UsbStatus::Failed;
}

bool Ft232hLink::configure(int divisor) {
  Ft232hBatch setup(channel_);
  setup.commands({ft232h::kDivideBy5Off, ft232h::kAdaptiveOff, ft232h::kThreePhaseOff,
                  ft232h::kLoopbackOff, ft232h::kSetDivisor, static_cast<std::uint8_t>(divisor),
                  static_cast<std::uint8_t>(divisor >> 8), ft232h::kSetLowPins, ft232h::kPinsIdle,
                  ft232h::kPinsOut, ft232h::kBogusCommand});
  std::uint8_t echo[2] = {};
  setup.expect(echo, sizeof echo);
  UsbStatus status = device_->exchange(setup.exchange(), kRequestTimeout);
  if (status == UsbStatus::Ok && !setup.deliver()) status = UsbStatus::Failed;
  if (status == UsbStatus::Ok &&
      (echo[0] != ft232h::kBadCommand || echo[1] != ft232h::kBogusCommand)) {
    status = UsbStatus::Failed;
  }
  if (status != UsbStatus::Ok) fail(status);
  return status == UsbStatus::Ok;
}

bool Ft232hLink::readOffStale(std::size_t) {
  UsbStatus status = setUp();
  if (status != UsbStatus::Ok) fail(status);
  return status == UsbStatus::Ok;
}

void Ft232hLink::queueFrames(const SpiTransaction& t) {
  batch_.chipSelect(true);
  if (t.outCount > 0) batch_.write(t.out, t.outCount);
  if (t.inCount > 0) batch_.read(t.in, t.inCount);
  batch_.chipSelect(false);
}

std::size_t Ft232hLink::statusReadsPerPage() const { return ft232h::kPacketData; }

std::chrono::nanoseconds Ft232hLink::spiByteTime() const {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(8e9 / ft232h::clockHz(divisor_)));
}

milliseconds Ft232hLink::timeoutFor(const usb::BulkExchange&) const {
  auto spi = spiByteTime() * static_cast<std::int64_t>(batch_.spiBytes()) * kSpiTimeMargin;
  return kExchangeAllowance + std::chrono::duration_cast<milliseconds>(spi);
}

ProgrammerReport Ft232hLink::describe() const {
  std::uint32_t flags = OSTRAVE_PROGRAMMER_CLOCK_SET;
  if (device_->simulated()) flags |= OSTRAVE_PROGRAMMER_SIMULATED;
  return {.backend = kFt232hProgrammer.tag,
          .name = nameOf(product_),
          .spiKhz = kFt232hClockSteps.of(divisor_).khz,
          .flags = flags,
          .usbVendor = ft232h::kVendorId,
          .usbProduct = product_};
}

bool Ft232hLink::setClock(std::uint32_t khz, std::uint32_t& set) {
  const ClockStep& wanted = kFt232hClockSteps.atMost(khz);
  if (wanted.divisor != divisor_ && !lost() && configure(wanted.divisor)) divisor_ = wanted.divisor;
  set = kFt232hClockSteps.of(divisor_).khz;
  return !failed() && !lost();
}

}  // namespace brevix::ostrave
