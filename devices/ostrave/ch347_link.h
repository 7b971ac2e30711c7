// A CH347 as the SPI master of the chip in its socket: its frames, its
// link and the back end's row for it.
//
// Every transaction is a chip-select frame, its write, read or
// full-duplex frames, and a deselect frame, all queued together with the
// IN transfers for their answers, so that a whole page program with its
// write enable and status polls costs one round trip. Short transactions
// ride in one full-duplex frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/ostrave/usb_link.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

// Every CH347T in mode 1 (1a86:55db) attached, then every CH347F
// (1a86:55de); each new link starts at the clock OSTRAVE_CH347_CLOCK names.
extern const UsbProgrammer kCh347Programmer;

// One exchange of CH347 traffic under construction: command frames, one
// bulk OUT transfer each, and the answers they bring back, with where each
// answer's bytes go.
//
// A frame never exceeds 510 bytes, so each fits one high-speed packet and
// a short packet ends every transfer: the device sees frame boundaries
// where the host made them. The answers are taken as the public drivers
// take them: walked by their length headers, a read's data in frames of
// any length up to what it still owes, the status byte of a write or
// configuration read but not judged. What only a wrong answer would be
// fails the exchange: another command's frame, more data than asked, a
// frame cut short. What is merely unexpected is said once a connection.
class Ch347Batch final : public UsbFrames, private usb::InAnswers {
 public:
  Ch347Batch();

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

  // True once every answer asked for has come; their bytes are in place.
  bool deliver() override;
  void deliverNothing() override;
  void clear() override;

 private:
  // One answer expected.
  struct Answer {
    std::uint8_t command;
    std::size_t dataBytes;
    std::uint8_t* into = nullptr;  // null: not wanted
    std::size_t skip = 0;          // data bytes before the ones wanted
    bool status = false;           // one status byte, read but not judged
  };
  enum Oddity : unsigned { kStatusNotOk = 1, kNoStatusByte = 2, kOtherSplit = 4 };

  usb::UsbStatus take(const std::uint8_t* data, std::size_t n) override;
  std::size_t transfersDue() const override;
  usb::UsbStatus takeFrame(std::uint8_t command, const std::uint8_t* data, std::size_t n);
  void frame(std::uint8_t command, const std::uint8_t* payload, std::size_t n);
  // Says it once a connection.
  void note(Oddity oddity, const char* what);

  std::vector<Answer> answers_;
  std::size_t current_ = 0;      // the answer the next frame belongs to
  std::size_t currentGot_ = 0;   // its data bytes so far
  std::vector<std::uint8_t> cut_;  // a frame a full transfer cut, to go on in the next
  std::size_t spiBytes_ = 0;
  unsigned noted_ = 0;  // what was said already
};

class Ch347Link final : public UsbLink {
 public:
  // `product` says which CH347 it is (and so its SPI interface);
  // `divisor` the clock to set up.
  Ch347Link(std::unique_ptr<usb::UsbHandle> device, std::uint16_t product, int divisor);
  // Raises chip select while the device is there, then closes the handle.
  ~Ch347Link() override;

  // One full-duplex frame of status.
  std::size_t statusReadsPerPage() const override;
  std::chrono::nanoseconds spiByteTime() const override;

  ProgrammerReport describe() const override;
  // The clock changes only once the device has taken it.
  bool setClock(std::uint32_t khz, std::uint32_t& set) override;
  int divisor() const { return divisor_; }

 private:
  UsbFrames& frames() override { return batch_; }
  void queueFrames(const SpiTransaction& transaction) override;
  // Mode 0, MSB first, the chosen clock, chip select high.
  usb::UsbStatus setUp() override;
  std::chrono::milliseconds timeoutFor(const usb::BulkExchange& exchange) const override;

  std::uint16_t product_;
  int divisor_;
  Ch347Batch batch_;
};

}  // namespace brevix::ostrave
