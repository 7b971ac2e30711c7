#include "devices/ostrave/ch347_batch.h"

#include <algorithm>
#include <cstring>

#include "devices/usb/ch347_protocol.h"

namespace brevix::ostrave {
namespace ch347 = usb::ch347;
namespace {

void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

Ch347Batch::Ch347Batch() { clear(); }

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
  expect({ch347::kSetConfig, 1, nullptr, 0, true});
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
    expect({ch347::kWrite, 1, nullptr, 0, true});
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
  expect({ch347::kWriteRead, n, in, outCount});
  spiBytes_ += n;
}

// The device answers a read in frames as full as they go.
void Ch347Batch::read(std::uint8_t* into, std::size_t n) {
  std::uint8_t count[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  frame(ch347::kRead, count, sizeof count);
  for (std::size_t done = 0; done < n;) {
    std::size_t piece = std::min(ch347::kMaxPayload, n - done);
    expect({ch347::kRead, piece, into + done, 0});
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
  exchange_ = {};
  exchange_.outEndpoint = ch347::kBulkOut;
  exchange_.inEndpoint = ch347::kBulkIn;
  answers_.clear();
  spiBytes_ = 0;
}

}  // namespace brevix::ostrave
