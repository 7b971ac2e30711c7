// The few USB calls a programmer back end makes, so that it runs over
// libusb on real hardware and over a simulated device in tests. The
// drivers, the libusb transport and the simulators all stand on it, and
// it on nothing of theirs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace brevix::usb {

enum class UsbStatus {
  Ok,
  NotFound,    // no device with that id
  NoAccess,    // permission denied
  Busy,        // interface claimed by another program or driver
  NoDevice,    // the device is gone; its handle stays dead
  Timeout,
  Stall,
  ShortReply,  // an answer came cut short
  Failed,
};

const char* describe(UsbStatus status);

struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

// What takes the IN data of an exchange as each IN transfer brings it.
// A device may cut its answers into transfers as it likes, so the taker
// walks what comes rather than expect fixed lengths.
class InAnswers {
 public:
  virtual ~InAnswers() = default;
  // The data of the next IN transfer, in order. Ok; ShortReply when an
  // answer comes cut short; Failed when it is not an answer asked for
  // (another command, more than asked).
  virtual UsbStatus take(const std::uint8_t* data, std::size_t n) = 0;
  // The fewest IN transfers the answers still due can come in: the host
  // keeps no more queued, so that none is left over when they are in.
  virtual std::size_t transfersDue() const = 0;
};

// Answers of lengths known ahead, one IN transfer each, every one whole.
class ExactAnswers final : public InAnswers {
 public:
  UsbStatus take(const std::uint8_t* data, std::size_t n) override;
  std::size_t transfersDue() const override { return lengths.size() - taken_; }
  void clear();

  std::vector<std::size_t> lengths;  // one per IN transfer
  std::vector<std::uint8_t> in;      // what they brought, in order

 private:
  std::size_t taken_ = 0;
};

// One round trip: the OUT transfers go out in order while the IN transfers
// are queued, so the device never waits for the host between packets.
struct BulkExchange {
  std::uint8_t outEndpoint = 0;
  std::uint8_t inEndpoint = 0;
  std::vector<std::uint8_t> out;        // every OUT transfer, back to back
  std::vector<std::size_t> outLengths;  // one per OUT transfer; they sum to out.size()
  // Each IN transfer's buffer, whole packets (or the one answer's length
  // where the device's answers are shorter than a packet); a short packet
  // ends a transfer early.
  std::size_t inBuffer = 0;
  InAnswers* answers = nullptr;  // null: nothing comes back
};

// A stretch of work on a simulated device that keeps a modelled clock:
// ending it appends what the stretch cost to the simulator's report, if
// one is asked for.
class CostSpan {
 public:
  virtual ~CostSpan() = default;
  virtual void end() = 0;
};

// An open device. Destroying it closes it: the claimed interface is
// released and a kernel driver that claim detached is attached again.
class UsbHandle {
 public:
  virtual ~UsbHandle() = default;
  // Detaches a kernel driver bound to the interface, then claims it.
  virtual UsbStatus claimInterface(int number) = 0;
  // Asks the device for its device descriptor.
  virtual UsbStatus deviceDescriptor(UsbId& id, std::chrono::milliseconds timeout) = 0;
  virtual UsbStatus controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                              std::uint16_t index, std::uint8_t* data, std::size_t n,
                              std::size_t& got, std::chrono::milliseconds timeout) = 0;
  // A request host to device, such as a vendor's set-up request; a device
  // that knows none stalls it.
  virtual UsbStatus controlOut(std::uint8_t requestType, std::uint8_t request,
                               std::uint16_t value, std::uint16_t index, const std::uint8_t* data,
                               std::size_t n, std::chrono::milliseconds timeout) {
    (void)requestType, (void)request, (void)value, (void)index, (void)data, (void)n, (void)timeout;
    return UsbStatus::Stall;
  }
  virtual UsbStatus bulkWrite(std::uint8_t endpoint, const std::uint8_t* data, std::size_t n,
                              std::chrono::milliseconds timeout) = 0;
  // One IN transfer of at most n bytes.
  virtual UsbStatus bulkRead(std::uint8_t endpoint, std::uint8_t* data, std::size_t n,
                             std::size_t& got, std::chrono::milliseconds timeout) = 0;
  virtual UsbStatus exchange(BulkExchange& exchange, std::chrono::milliseconds timeout) = 0;
  // False once the device is known to be gone, found out without a
  // transfer (so at no cost on the bus); true when it cannot tell.
  virtual bool stillAttached() { return true; }
  // True for a simulated device.
  virtual bool simulated() const { return false; }
  // A simulated device's account of what it costs from now on; null for a
  // real one. It must end before the handle goes.
  virtual std::unique_ptr<CostSpan> startCostSpan() const { return nullptr; }
};

class UsbAccess {
 public:
  virtual ~UsbAccess() = default;
  // Devices with that id attached now.
  virtual int count(UsbId id) = 0;
  // The `index`-th device with that id (from 0, in the order count() sees
  // them); null with the reason in `status`.
  virtual std::unique_ptr<UsbHandle> open(UsbId id, int index, UsbStatus& status) = 0;
};

}  // namespace brevix::usb
