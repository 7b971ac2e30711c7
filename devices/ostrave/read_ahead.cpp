#include "devices/ostrave/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "devices/chips/spi25_commands.h"

namespace brevix::ostrave {

ReadAhead::ReadAhead(std::size_t window, Clock clock)
    : window_(window), clock_(std::move(clock)) {}

// Only reads of the memory array: 03h, 0Bh in the chip's address mode,
// 13h, 0Ch with four bytes; the bytes they bring go to the caller.
std::optional<ReadAhead::ArrayRead> ReadAhead::arrayRead(const SpiTransaction& t) {
  if (t.outCount == 0 || t.in == nullptr || t.inCount == 0) return std::nullopt;
  const spi25::CommandLayout layout = spi25::layoutOf(t.out[0]);
  if (!layout.readsData) return std::nullopt;
  const auto dummies = static_cast<std::size_t>(layout.dummyBytes);
  if (t.outCount < 1 + dummies) return std::nullopt;
  ArrayRead read;
  read.addressBytes = t.outCount - 1 - dummies;
  bool fits = (layout.address == spi25::Address::Mode &&
               (read.addressBytes == 3 || read.addressBytes == 4)) ||
              (layout.address == spi25::Address::Four && read.addressBytes == 4);
  if (!fits) return std::nullopt;
  for (std::size_t i = 0; i < read.addressBytes; ++i) {
    read.address = read.address << 8 | t.out[1 + i];
  }
  return read;
}

std::optional<ReadAhead::ArrayRead> ReadAhead::repeats(
    std::span<const SpiTransaction> exchange) const {
  if (!held_ || exchange.size() != counts_.size() / 2 + 1) return std::nullopt;
  const std::uint8_t* bytes = before_.data();
  for (std::size_t i = 0; i + 1 < exchange.size(); ++i) {
    const SpiTransaction& t = exchange[i];
    if (t.outCount != counts_[2 * i] || t.inCount != counts_[2 * i + 1] ||
        !std::equal(t.out, t.out + t.outCount, bytes)) {
      return std::nullopt;
    }
    bytes += t.outCount;
  }
  const SpiTransaction& last = exchange.back();
  std::optional<ArrayRead> read = arrayRead(last);
  if (!read || last.outCount != command_.size() || last.out[0] != command_[0]) return std::nullopt;
  // The same command but for its address: its dummy bytes too.
  const std::size_t tail = 1 + read->addressBytes;
  if (!std::equal(last.out + tail, last.out + last.outCount, command_.begin() + tail)) {
    return std::nullopt;
  }
  return read;
}

std::optional<ReadAhead::ArrayRead> ReadAhead::answerable(
    std::span<const SpiTransaction> exchange) const {
  if (!held_ || clock_() - broughtAt_ > kFresh) return std::nullopt;
  std::optional<ArrayRead> read = repeats(exchange);
  if (!read) return std::nullopt;
  const SpiTransaction& last = exchange.back();
  if (read->address < from_ || read->address - from_ + last.inCount > bytes_.size()) {
    return std::nullopt;
  }
  return read;
}

bool ReadAhead::canAnswer(std::span<const SpiTransaction> exchange) const {
  return answerable(exchange).has_value();
}

bool ReadAhead::answer(std::span<const SpiTransaction> exchange) {
  std::optional<ArrayRead> read = answerable(exchange);
  if (!read) return false;
  const SpiTransaction& last = exchange.back();
  const std::uint8_t* reply = replies_.data();
  for (std::size_t i = 0; i + 1 < exchange.size(); ++i) {
    const SpiTransaction& t = exchange[i];
    if (t.in != nullptr) std::memcpy(t.in, reply, t.inCount);
    reply += t.inCount;
  }
  std::memcpy(last.in, bytes_.data() + (read->address - from_), last.inCount);
  return true;
}

// The window ends at the next multiple of its size, so that reads at
// rising addresses bring whole windows, and never past the end allowed or
// what the read's address bytes reach.
std::optional<SpiTransaction> ReadAhead::widen(std::span<const SpiTransaction> exchange) {
  widened_ = false;
  if (end_ == 0 || exchange.empty()) return std::nullopt;
  const SpiTransaction& last = exchange.back();
  std::optional<ArrayRead> read = arrayRead(last);
  if (!read) return std::nullopt;
  const std::uint64_t reach = std::uint64_t{1} << (8 * read->addressBytes);
  const std::uint64_t windowEnd = (read->address / window_ + 1) * window_;
  const std::uint64_t to = std::min({end_, reach, windowEnd});
  if (to <= read->address + last.inCount) return std::nullopt;
  bytes_.resize(static_cast<std::size_t>(to - read->address));
  widened_ = true;
  return SpiTransaction{.out = last.out, .outCount = last.outCount, .in = bytes_.data(),
                        .inCount = bytes_.size()};
}

void ReadAhead::sent(std::span<const SpiTransaction> exchange, bool ok) {
  if (!widened_) return;
  widened_ = false;
  const SpiTransaction& last = exchange.back();
  if (!ok) {
    std::memset(last.in, 0xFF, last.inCount);
    return;
  }
  std::memcpy(last.in, bytes_.data(), last.inCount);
  hold(exchange);
}

void ReadAhead::hold(std::span<const SpiTransaction> exchange) {
  before_.clear();
  counts_.clear();
  replies_.clear();
  for (std::size_t i = 0; i + 1 < exchange.size(); ++i) {
    const SpiTransaction& t = exchange[i];
    before_.insert(before_.end(), t.out, t.out + t.outCount);
    counts_.push_back(t.outCount);
    counts_.push_back(t.inCount);
    if (t.in != nullptr) {
      replies_.insert(replies_.end(), t.in, t.in + t.inCount);
    } else {
      replies_.resize(replies_.size() + t.inCount, 0xFF);
    }
  }
  const SpiTransaction& last = exchange.back();
  command_.assign(last.out, last.out + last.outCount);
  from_ = arrayRead(last)->address;
  broughtAt_ = clock_();
  held_ = true;
}

}  // namespace brevix::ostrave
