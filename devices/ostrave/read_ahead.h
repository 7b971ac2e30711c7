// Reading ahead at rising addresses, for a USB link. A library call reads
// 8192 bytes at a time, and on a device whose every exchange waits for the
// next USB frame each of them would pay that wait: so the read of a call
// that allows it brings the rest of its 64 KiB window in the same
// exchange, and the next calls' reads of that window are answered from
// what it brought, without an exchange.
//
// What was brought answers only an exchange that repeats the one that
// brought it, transaction for transaction (the check of the chip's id, the
// address set-up), but for the read's address and length, which must lie
// in what was brought; only while nothing else has gone to the device
// since (the link forgets it before anything else goes: a write, an
// erase, any other command); and only for a second, so that a chip
// swapped in the meantime cannot pass for the one read. It never reads
// past the end the call allows, the chip's end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace brevix::ostrave {

// One SPI transaction of an exchange, as SpiTransport::queue takes it.
struct SpiTransaction {
  const std::uint8_t* out = nullptr;
  std::size_t outCount = 0;
  std::uint8_t* in = nullptr;
  std::size_t inCount = 0;
};

class ReadAhead {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long what was brought may answer, from when it came.
  static constexpr std::chrono::seconds kFresh{1};

  // Reads end at multiples of `window` bytes.
  explicit ReadAhead(std::size_t window, Clock clock = std::chrono::steady_clock::now);

  // The reads of this call may bring more, up to `end`; 0: no more than
  // asked.
  void allow(std::uint64_t end) { end_ = end; }
  // Whether `exchange` can be answered from what was brought.
  bool canAnswer(std::span<const SpiTransaction> exchange) const;
  // True when `exchange` is answered from what was brought: every reply
  // is in its place, and nothing needs to go to the device.
  bool answer(std::span<const SpiTransaction> exchange);
  // Something goes to the device: what was brought is forgotten.
  void forget() { held_ = false; }
  // What goes in place of the last transaction of `exchange`, when it is
  // a read that this call allows to read on to its window's end: the same
  // command, reading into the bytes kept here.
  std::optional<SpiTransaction> widen(std::span<const SpiTransaction> exchange);
  // After `exchange`, widened, went (`ok`: it succeeded): the asked part
  // to its caller (0xFF after a failure), the rest kept.
  void sent(std::span<const SpiTransaction> exchange, bool ok);

 private:
  // A read of the memory array: its opcode, its address bytes, and where.
  struct ArrayRead {
    std::size_t addressBytes = 0;
    std::uint64_t address = 0;
  };
  static std::optional<ArrayRead> arrayRead(const SpiTransaction& t);
  // Whether `exchange` repeats the held one but for its read, which it
  // returns.
  std::optional<ArrayRead> repeats(std::span<const SpiTransaction> exchange) const;
  // Its read, when what was brought can answer `exchange`.
  std::optional<ArrayRead> answerable(std::span<const SpiTransaction> exchange) const;
  void hold(std::span<const SpiTransaction> exchange);

  std::size_t window_;
  Clock clock_;
  std::uint64_t end_ = 0;
  bool widened_ = false;  // the exchange in flight reads into bytes_
  // What was brought: the transactions before the read (their bytes, and
  // each one's out and in counts) with their replies, the read's command
  // as sent, and the bytes from `from_`.
  bool held_ = false;
  std::vector<std::uint8_t> before_;
  std::vector<std::size_t> counts_;
  std::vector<std::uint8_t> replies_;
  std::vector<std::uint8_t> command_;
  std::uint64_t from_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::chrono::steady_clock::time_point broughtAt_{};
};

}  // namespace brevix::ostrave
