// A USB programmer as the SPI master of the chip in its socket, and what
// the USB back end knows of each kind of programmer.
//
// UsbLink holds what every programmer's link does alike around its own
// frames: the device's handle and its set-up, the self-test, the first
// failure of the current library call, whether the device went for good,
// the answers a failed exchange may still send, the count of writes and
// the modelled cost where the device is simulated. SPI traffic is queued
// and goes out as one exchange when a reply is needed (or on flush), so
// that a transaction costs one USB round trip however many packets it
// takes, and several transactions can share one. A read of the chip that
// its call allows brings its whole window ahead (read_ahead.h).
//
// A programmer is one link file: its frames (UsbFrames), its link (the
// set-up, the clock, what it is) and its UsbProgrammer, which
// backend_choice.cpp lists.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "devices/ostrave/backend.h"
#include "devices/ostrave/read_ahead.h"
#include "devices/ostrave/spi_transport.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

// One exchange of a programmer's frames under construction, and where
// their answers go.
class UsbFrames {
 public:
  virtual ~UsbFrames() = default;
  bool empty() const { return exchange_.out.empty(); }
  // Closes the exchange; what goes out, and what takes its answers.
  virtual usb::BulkExchange& exchange() { return exchange_; }
  // After a successful exchange: the answers to their places. False when
  // one is not the answer asked for; every place then reads 0xFF.
  virtual bool deliver() = 0;
  // After a failed exchange: 0xFF everywhere, as from an empty socket.
  virtual void deliverNothing() = 0;
  // Forgets what is queued.
  virtual void clear() {
    exchange_ = {};
    exchange_.outEndpoint = bulkOut_;
    exchange_.inEndpoint = bulkIn_;
    exchange_.inBuffer = inBuffer_;
    exchange_.answers = answers_;
  }

 protected:
  UsbFrames(std::uint8_t bulkOut, std::uint8_t bulkIn) : bulkOut_(bulkOut), bulkIn_(bulkIn) {
    exchange_.outEndpoint = bulkOut;
    exchange_.inEndpoint = bulkIn;
  }
  // Who takes the IN transfers, each of `inBuffer` bytes.
  void answerWith(usb::InAnswers& answers, std::size_t inBuffer) {
    answers_ = &answers;
    inBuffer_ = inBuffer;
    exchange_.answers = answers_;
    exchange_.inBuffer = inBuffer_;
  }

  usb::BulkExchange exchange_;

 private:
  std::uint8_t bulkOut_;
  std::uint8_t bulkIn_;
  usb::InAnswers* answers_ = nullptr;
  std::size_t inBuffer_ = 0;
};

class UsbLink : public SpiTransport {
 public:
  UsbLink(const UsbLink&) = delete;
  UsbLink& operator=(const UsbLink&) = delete;

  // Claims the SPI interface and sets the device up for SPI.
  usb::UsbStatus start();
  // True when the device gives the device descriptor of the ids it was
  // opened by and its SPI engine answers a transaction.
  bool answers();
  // Starts a library call: forgets the failure of the last one, and the
  // read-ahead it allowed. False when the device is gone for good.
  bool beginCall();
  // Kept until the flush: it decides how the exchange goes.
  void queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
             std::size_t inCount) final;
  // Sends the queue, or answers it from what a read brought ahead. False
  // on a USB failure or an answer that is not the one asked for; every
  // reply then reads 0xFF.
  bool flush() override;
  void readAheadUpTo(std::uint64_t end) override { readAhead_.allow(end); }
  bool failed() const override { return failure_ != usb::UsbStatus::Ok; }
  std::size_t readChunk() const override { return kReadChunk; }
  std::uint64_t& writeCount() override { return writes_; }
  // The first failure since beginCall, Ok if none.
  usb::UsbStatus failure() const { return failure_; }
  bool lost() const { return lost_; }
  // A simulated device's account of a session's cost from now on, or
  // from just before the link was set up for the session it was set up
  // for; null on real hardware.
  std::unique_ptr<usb::CostSpan> costSpan(bool sinceSetUp);

  // What tells the read-ahead how old what it brought is (tests drive it).
  void useReadAheadClock(ReadAhead::Clock clock);

  // The programmer, with the clock it runs at now.
  virtual ProgrammerReport describe() const = 0;
  // The fastest clock the device has at or below `khz` (its slowest when
  // none is), set up on the device; false when the device failed. `set`
  // is the clock it runs at afterwards.
  virtual bool setClock(std::uint32_t khz, std::uint32_t& set) = 0;

 protected:
  // Where the device's SPI function sits.
  struct Wiring {
    usb::UsbId id;
    int interface = 0;
    std::uint8_t bulkIn = 0;
    std::size_t packetSize = 0;  // of the bulk IN endpoint
  };

  static constexpr std::size_t kReadChunk = 64 * 1024;
  static constexpr std::chrono::milliseconds kRequestTimeout{1000};
  // What an exchange may take past its own time on the device.
  static constexpr std::chrono::milliseconds kExchangeAllowance{1000};

  UsbLink(std::unique_ptr<usb::UsbHandle> device, const Wiring& wiring);

  virtual UsbFrames& frames() = 0;
  // One SPI transaction as the programmer's frames.
  virtual void queueFrames(const SpiTransaction& transaction) = 0;
  // Once the interface is claimed: the programmer's own set-up.
  virtual usb::UsbStatus setUp() = 0;
  // What else the self-test asks once the SPI engine answered; false when
  // the device failed.
  virtual bool answersMore() { return true; }
  // How long `exchange` may take.
  virtual std::chrono::milliseconds timeoutFor(const usb::BulkExchange& exchange) const = 0;
  // After a failed exchange, before the next: the answers it may still
  // bring (at most `packets` IN packets) are read off, so that none can
  // pass for the next exchange's; false when the device failed (said by
  // fail()). It leaves the frames queued for the next exchange alone.
  virtual bool readOffStale(std::size_t packets);

  // Keeps the call's first failure; a device gone stays gone.
  void fail(usb::UsbStatus status);
  // Set up and still there: a link that goes leaves the device as it
  // found it then.
  bool running() const { return started_ && !lost_; }

  std::unique_ptr<usb::UsbHandle> device_;

 private:
  // What queue() kept: its bytes out, and where each transaction's lie.
  struct Queued {
    std::size_t outAt;
    std::size_t outCount;
    std::uint8_t* in;
    std::size_t inCount;
  };

  std::span<const SpiTransaction> queuedTransactions();
  void clearQueue();
  // The frames as one exchange.
  bool send();
  std::size_t packetsStillDue(const usb::BulkExchange& exchange) const;
  // Before an exchange after a failed one: reads off the answers that may
  // still arrive, so they cannot pass for the new exchange's answer.
  void drainIfStale();

  Wiring wiring_;
  std::vector<std::uint8_t> queuedOut_;
  std::vector<Queued> queued_;
  std::vector<SpiTransaction> transactions_;
  ReadAhead readAhead_{kReadChunk};
  std::unique_ptr<usb::CostSpan> setUpSpan_;
  usb::UsbStatus failure_ = usb::UsbStatus::Ok;
  // Read by Open while another thread may be in a call on the link.
  std::atomic<bool> lost_ = false;
  std::uint64_t writes_ = 0;
  std::size_t staleAnswers_ = 0;  // that may still come after a failure
  bool started_ = false;
};

// One kind of USB programmer as the back end knows it, as flashrom's
// spi_master: its ids, the words for what is found, and its link.
struct UsbProgrammer {
  const char* tag;   // "ch341a": its OSTRAVE_BACKEND name and its lines on stderr
  const char* name;  // "CH341A", as those lines call it
  std::uint16_t vendor = 0;
  // Its product ids, in the order Enum counts their devices.
  std::span<const std::uint16_t> products;
  const char* noneFound = nullptr;
  // The same board in a mode without SPI (0: none), and what to do then.
  std::uint16_t otherModeProduct = 0;
  const char* otherModeFound = nullptr;
  // Said when the device has no SPI interface where its id says; null:
  // the device counts as not there.
  const char* noSpiInterface = nullptr;
  // The link over an open device of `product`, to be started.
  std::shared_ptr<UsbLink> (*link)(std::unique_ptr<usb::UsbHandle> device,
                                   std::uint16_t product) = nullptr;
};

}  // namespace brevix::ostrave
