// What the flash layer needs of a programmer: SPI transactions, queued so
// that a transport over USB can send many of them in one exchange.
//
// A transaction lowers chip select, clocks out `out`, then clocks in
// `inCount` bytes (sending 0xFF) into `in`, and raises chip select. Replies
// reach `in` by the next flush at the latest; `out` is used only during
// the call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace brevix::ostrave {

class SpiTransport {
 public:
  virtual ~SpiTransport() = default;

  virtual void queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
                     std::size_t inCount) = 0;
  // Sends what is queued. False when the link failed; every reply of the
  // exchange then reads 0xFF, as from an empty socket.
  virtual bool flush() = 0;
  // True once the link failed during this library call.
  virtual bool failed() const = 0;
  // The reads of this library call stay below `end`, the chip's end as
  // the caller knows it: a link may read on up to there and answer the
  // next calls' reads from what it brought, until anything else goes to
  // the chip. Each call begins without.
  virtual void readAheadUpTo(std::uint64_t end) { (void)end; }
  // Bytes a read should bring per exchange, and the fewest status bytes
  // worth one poll: what suits the link.
  virtual std::size_t readChunk() const = 0;
  virtual std::size_t statusReadsPerPage() const = 0;
  // How long the link takes to clock one SPI byte, at the least where its
  // clock is not known exactly (a status poll sized by it must not fall
  // short); zero for a link to a simulated chip that counts polls instead
  // of time.
  virtual std::chrono::nanoseconds spiByteTime() const = 0;
  // Writes (program, erase, status) through this programmer by any of its
  // handles: what a handle knows of the chip's cells holds only while no
  // other handle wrote since.
  virtual std::uint64_t& writeCount() = 0;
};

// Sends one transaction and waits for it.
inline bool transact(SpiTransport& link, const std::uint8_t* out, std::size_t outCount,
                     std::uint8_t* in = nullptr, std::size_t inCount = 0) {
  link.queue(out, outCount, in, inCount);
  return link.flush();
}

}  // namespace brevix::ostrave
