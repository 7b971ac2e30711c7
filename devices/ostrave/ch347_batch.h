// One exchange of CH347 traffic under construction: command frames, one
// bulk OUT transfer each, and the answer frames they bring back, one bulk
// IN transfer each, with where each answer's bytes go.
//
// A frame never exceeds 510 bytes, so each fits one high-speed packet and
// a short packet ends every transfer: the device sees frame boundaries
// where the host made them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

class Ch347Batch {
 public:
  Ch347Batch();

  bool empty() const { return exchange_.out.empty(); }
  // Bytes the queued frames clock on SPI.
  std::size_t spiBytes() const { return spiBytes_; }

  void configure(int divisor);
  void chipSelect(bool asserted);
  // Bytes to clock out, their echo not wanted.
  void write(const std::uint8_t* data, std::size_t n);
  // `outCount` bytes out, then `inCount` clocked in (0xFF out) into `in`;
  // together at most one frame's payload.
  void writeRead(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
                 std::size_t inCount);
  // `n` bytes clocked in into `into`.
  void read(std::uint8_t* into, std::size_t n);

  usb::BulkExchange& exchange() { return exchange_; }
  // After a successful exchange: every answer checked (its command, its
  // length, a status of success) and its bytes put in their places. False
  // when an answer is not the one asked for; every place then reads 0xFF.
  bool deliver();
  // After a failed exchange: 0xFF everywhere, as from an empty socket.
  void deliverNothing();
  void clear();

 private:
  // One answer frame expected.
  struct Answer {
    std::uint8_t command;
    std::size_t dataBytes;
    std::uint8_t* into;  // null: not wanted
    std::size_t skip;    // data bytes before the ones wanted
    bool status = false; // one status byte that must read success
  };

  void frame(std::uint8_t command, const std::uint8_t* payload, std::size_t n);
  void expect(const Answer& answer);

  usb::BulkExchange exchange_;
  std::vector<Answer> answers_;
  std::size_t spiBytes_ = 0;
};

}  // namespace brevix::ostrave
