// An FTDI MPSSE adapter (FT232H, FT2232H, FT4232H) as the SPI master of the
// chip on its pins: its commands, its link and the back end's row for it.
//
// Straight over the USB seam, not through libftdi: the seam is shaped as
// libusb is, and what the adapter needs beyond bulk transfers is four
// vendor requests and the two modem-status bytes at the start of every IN
// packet. Every transaction is MPSSE commands in the one command stream
// (chip select down, bytes out, bytes in, chip select up), queued
// together with a send-immediate at the end, so that a whole page program
// with its write enable and status polls costs one round trip, and a read
// one exchange however long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "devices/ostrave/clock_steps.h"
#include "devices/ostrave/usb_link.h"
#include "devices/usb/ft232h_protocol.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

// Every FT232H (0403:6014) attached, then every FT2232H (0403:6010), then
// every FT4232H (0403:6011); each new link takes channel A, or B where
// OSTRAVE_FT232H_INTERFACE says so on a two- or four-channel chip, and
// starts at the clock OSTRAVE_FT232H_CLOCK names.
extern const UsbProgrammer kFt232hProgrammer;

// 60 MHz / ((1 + divisor) * 2), the steps with a round figure.
inline constexpr ClockStep kFt232hClocks[] = {
    {.divisor = 0, .khz = 30'000, .mhzText = "30"},  {.divisor = 1, .khz = 15'000, .mhzText = "15"},
    {.divisor = 2, .khz = 10'000, .mhzText = "10"},  {.divisor = 3, .khz = 7'500, .mhzText = "7.5"},
    {.divisor = 4, .khz = 6'000, .mhzText = "6"},    {.divisor = 5, .khz = 5'000, .mhzText = "5"},
    {.divisor = 7, .khz = 3'750, .mhzText = "3.75"}, {.divisor = 9, .khz = 3'000, .mhzText = "3"},
    {.divisor = 11, .khz = 2'500, .mhzText = "2.5"}, {.divisor = 14, .khz = 2'000, .mhzText = "2"},
    {.divisor = 19, .khz = 1'500, .mhzText = "1.5"}, {.divisor = 29, .khz = 1'000, .mhzText = "1"},
};
// 15 MHz, the clip leads' friend.
inline constexpr ClockSteps kFt232hClockSteps{.tag = "ft232h",
                                              .variable = "OSTRAVE_FT232H_CLOCK",
                                              .steps = kFt232hClocks,
                                              .defaultDivisor = 1};

// The channel OSTRAVE_FT232H_INTERFACE names for a chip of `product`:
// "A" (also unset), or "B" on an FT2232H or FT4232H; anything else counts
// as A, said once.
const usb::ft232h::Channel& ft232hChannelFromEnvironment(std::uint16_t product);

// One exchange of MPSSE traffic under construction: the command stream,
// cut into OUT transfers, and where the bytes it clocks in go. The IN
// packets' status bytes are dropped as they come; a packet of status
// bytes alone is the latency timer's and brings nothing.
class Ft232hBatch final : public UsbFrames, private usb::InAnswers {
 public:
  explicit Ft232hBatch(const usb::ft232h::Channel& channel);

  // Bytes the queued commands clock on SPI.
  std::size_t spiBytes() const { return spiBytes_; }

  // Commands of their own (the set-up), and what they answer with.
  void commands(std::initializer_list<std::uint8_t> bytes);
  void expect(std::uint8_t* into, std::size_t n);
  void chipSelect(bool asserted);
  // Bytes clocked out, their echo not wanted; bytes clocked in.
  void write(const std::uint8_t* data, std::size_t n);
  void read(std::uint8_t* into, std::size_t n);

  // Closes the stream: a send-immediate after the last command that
  // answers, so that nothing waits for the latency timer. Data that would
  // end a packet exactly get a read of the pins after them, so that a
  // short packet ends the IN transfer (else it would wait for the timer's
  // status bytes).
  usb::BulkExchange& exchange() override;
  // True once every byte asked for has come; they are in their places.
  bool deliver() override;
  void deliverNothing() override;
  void clear() override;

 private:
  struct Place {
    std::uint8_t* into;
    std::size_t n;
  };

  usb::UsbStatus take(const std::uint8_t* data, std::size_t n) override;
  std::size_t transfersDue() const override;
  void shiftCommand(std::uint8_t opcode, std::size_t n);

  std::vector<Place> places_;
  std::uint8_t pins_ = 0;  // a read of the pins that ends the data short of a full packet
  std::size_t expected_ = 0;
  std::vector<std::uint8_t> in_;  // the data as it came, status bytes dropped
  std::size_t spiBytes_ = 0;
  bool closed_ = false;
};

class Ft232hLink final : public UsbLink {
 public:
  // `product` says which chip it is; `channel` where the SPI pins are;
  // `divisor` the clock to set up.
  Ft232hLink(std::unique_ptr<usb::UsbHandle> device, std::uint16_t product,
             const usb::ft232h::Channel& channel, int divisor);
  // Lets the pins go (all inputs) while the device is there, then closes
  // the handle.
  ~Ft232hLink() override;

  // One IN packet of status.
  std::size_t statusReadsPerPage() const override;
  std::chrono::nanoseconds spiByteTime() const override;

  ProgrammerReport describe() const override;
  // The clock changes only once the channel has taken it.
  bool setClock(std::uint32_t khz, std::uint32_t& set) override;
  int divisor() const { return divisor_; }

 private:
  UsbFrames& frames() override { return batch_; }
  void queueFrames(const SpiTransaction& transaction) override;
  // Reset and purge, the latency timer, MPSSE mode, then the clock and the
  // pins (mode 0, chip select high), as FTDI's AN_135 sets a channel up.
  usb::UsbStatus setUp() override;
  std::chrono::milliseconds timeoutFor(const usb::BulkExchange& exchange) const override;
  // A channel never goes quiet (its latency timer sends the status bytes
  // alone), and a command cut off mid-way would swallow what comes next:
  // after a failure it is purged and set up afresh.
  bool readOffStale(std::size_t packets) override;
  usb::UsbStatus request(std::uint8_t request, std::uint16_t value);
  // The clock and pins, and a bogus command whose "bad command" answer
  // shows the channel took the stream in step, in an exchange of their
  // own; false when it did not.
  bool configure(int divisor);

  std::uint16_t product_;
  const usb::ft232h::Channel& channel_;
  int divisor_;
  Ft232hBatch batch_;
};

}  // namespace brevix::ostrave
