/*
 * Answers the transport's libusb calls from simulated programmers that sit on one process-wide
 * bus. Submitting a transfer just queues a Flight on its device;
 * libusb_handle_events_timeout_completed later moves packets through the device's engine, writes
 * status and length into the transfer and runs the callbacks. The synchronous bulk and control
 * calls reach the same engine directly, so both ways meet the same waiting replies and the same
 * unplugged state. Functions of the test side attach devices, make them misbehave and read the
 * counts. The entry points that touch the bus take its lock, while the helpers in the unnamed
 * namespace expect it to be held already.
 */
#include "tests/devices/ostrave/fake_libusb.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "devices/sim/ch341a_device.h"
#include "devices/sim/ch347_device.h"
#include "devices/sim/loose_replies.h"
#include "devices/sim/mpsse_device.h"
#include "devices/usb/ch341a_protocol.h"
#include "devices/usb/ch347_protocol.h"
#include "devices/usb/ft232h_protocol.h"

struct libusb_context {
  int unused = 0;
};
// The node lives inside its Device, which the bus holds by pointer, so the addresses handed out by
// libusb_get_device_list stay good until reset(), even when more devices are attached or the list
// is freed.
struct libusb_device {
  std::size_t index = 0;
};
// Refers to its device by index, not by pointer, so deviceOf can tell when the bus no longer has
// that device.
struct libusb_device_handle {
  std::size_t device = 0;
  bool claimed = false;
};

namespace brevix::test::fakeusb {
namespace {

namespace ch341a = usb::ch341a;
namespace ch347 = usb::ch347;
namespace ft232h = usb::ft232h;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A programmer's engine: one OUT packet in, its answers out a transfer at
// a time.
class PacketEngine {
 public:
  virtual ~PacketEngine() = default;
  virtual void receive(const std::uint8_t* packet, std::size_t n, sim::SpiDevice& pins) = 0;
  // Above zero, an IN transfer is worth trying. It is no promise: nextReply may still bring
  // nothing, and callers must then leave the transfer waiting.
  virtual std::size_t pendingReplies() const = 0;
  // Whether it takes another OUT packet now.
  virtual bool takesOut() const { return pendingReplies() == 0; }
  // What an IN transfer of `capacity` bytes brings.
  virtual std::optional<Bytes> nextReply(std::size_t capacity) = 0;
  // A vendor request, host to device; false: a stall.
  virtual bool control(std::uint8_t, std::uint16_t, std::uint16_t, sim::SpiDevice&) { return false; }
};

class Ch341aEngine final : public PacketEngine {
 public:
  void receive(const std::uint8_t* packet, std::size_t n, sim::SpiDevice& pins) override {
    device_.receive(packet, n, pins);
  }
  std::size_t pendingReplies() const override { return device_.pendingReplies(); }
  // The capacity plays no part, so an answer longer than the host's transfer is found by the
  // caller and ends as an overflow.
  std::optional<Bytes> nextReply(std::size_t) override { return device_.nextReply(); }

 private:
  sim::Ch341aDevice device_;
};

// A read's pieces are clocked as the frame arrives; a loose one's answers
// come split as a real device may split them.
class Ch347Engine final : public PacketEngine {
 public:
  explicit Ch347Engine(bool loose) : loose_(loose) {}
  // Empties the device before it returns: every read piece is clocked and every answer moved to
  // replies_. pendingReplies then counts answers as the host will meet them, and the inherited
  // takesOut refuses the next frame until the last one is read.
  void receive(const std::uint8_t* frame, std::size_t n, sim::SpiDevice& pins) override {
    device_.receive(frame, n, pins);
    while (device_.readPending() > 0) device_.readPiece(pins);
    while (auto reply = device_.nextReply()) {
      if (!loose_) {
        replies_.push_back(std::move(*reply));
        continue;
      }
      // One answer may become several entries here, and each of them uses up an IN transfer of its
      // own.
      for (Bytes& piece : sim::looselyAnswered(std::move(*reply)))
        replies_.push_back(std::move(piece));
    }
  }
  std::size_t pendingReplies() const override { return replies_.size(); }
  std::optional<Bytes> nextReply(std::size_t) override {
    if (replies_.empty()) return std::nullopt;
    Bytes reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }

 private:
  bool loose_;
  sim::Ch347Device device_;
  std::deque<Bytes> replies_;
};

// An FTDI channel: it takes the stream while its two packets of buffer
// have room; an IN transfer takes whole packets up to a short one, and
// what is held with nothing else waiting goes as the latency timer sends
// it, the status bytes alone once the channel went quiet. A loose one
// sends the status bytes alone before its data, and the data in short
// packets.
class Ft232hEngine final : public PacketEngine {
 public:
  explicit Ft232hEngine(bool loose) : loose_(loose) {}
  void receive(const std::uint8_t* data, std::size_t n, sim::SpiDevice& pins) override {
    device_.receive(data, n, pins);
    // New stream data make the channel owe its status bytes again, even if the data bring no
    // answer.
    quietSaid_ = false;
  }
  // Held bytes count as one reply, since the latency timer can send them, and so do status bytes
  // not yet sent. Two full packets with held bytes and the status still owed give 2 + 1 + 1 = 4.
  std::size_t pendingReplies() const override {
    return pieces_.size() + device_.pendingPackets() + (device_.heldBytes() > 0 ? 1 : 0) +
           (quietSaid_ ? 0 : 1);
  }
  // The base's rule would not do here: the status bytes owed after each receive count as a pending
  // reply, so the stream would stop until the host had read them.
  bool takesOut() const override { return device_.pendingPackets() < 2; }
  std::optional<Bytes> nextReply(std::size_t capacity) override {
    // The loose way moves every packet out of the device and cuts it into pieces, one for each IN
    // transfer. This gives the device its buffer room back while the pieces still wait, and the
    // capacity is not looked at.
    if (loose_) {
      if (device_.pendingPackets() == 0) device_.latencyExpired();
      while (auto packet = device_.nextPacket()) {
        for (Bytes& piece : sim::looselyPacketed(*packet)) pieces_.push_back(std::move(piece));
      }
      if (pieces_.empty()) return quiet();
      Bytes piece = std::move(pieces_.front());
      pieces_.pop_front();
      return piece;
    }
    Bytes transfer;
    // A packet is added only if a whole one still fits, so a capacity of two and a half packets
    // takes two at most and a transfer is never overrun.
    while (transfer.size() + ft232h::kPacketSize <= capacity) {
      if (device_.pendingPackets() == 0) device_.latencyExpired();
      // Still no packet after the timer means that nothing was held. The status bytes then end the
      // transfer, behind any full packets already gathered; if they were sent before, the transfer
      // goes as it stands.
      if (device_.pendingPackets() == 0) {
        std::optional<Bytes> status = quiet();
        if (status) transfer.insert(transfer.end(), status->begin(), status->end());
        break;
      }
      Bytes packet = *device_.nextPacket();
      transfer.insert(transfer.end(), packet.begin(), packet.end());
      // A short packet ends a USB bulk transfer, so what follows belongs to the next one.
      if (packet.size() < ft232h::kPacketSize) break;
    }
    // Empty when the capacity has no room for one packet, or when the channel is quiet and has
    // said so already.
    if (transfer.empty()) return std::nullopt;
    return transfer;
  }
  bool control(std::uint8_t request, std::uint16_t value, std::uint16_t index,
               sim::SpiDevice& pins) override {
    // Index 0 is taken as channel A too; a request for another channel stalls.
    if (index != ft232h::kChannelA.requestIndex && index != 0) return false;
    return device_.control(request, value, pins);
  }

 private:
  // Sends the status bytes once, until receive() clears the flag. Without the flag a callback that
  // submits its IN transfer again would be answered at once each time, and the event loop would
  // never run out of work.
  std::optional<Bytes> quiet() {
    if (quietSaid_) return std::nullopt;
    quietSaid_ = true;
    return Bytes{ft232h::kModemStatusIdle, ft232h::kLineStatusIdle};
  }

  bool loose_;
  sim::MpsseDevice device_;
  std::deque<Bytes> pieces_;
  bool quietSaid_ = false;
};

// Where each kind's SPI function sits.
struct Wiring {
  std::uint8_t out;
  std::uint8_t in;
  // OUT transfers are cut into packets of this size; the last may be shorter.
  std::size_t packet;
  int interface;
};

Wiring wiringOf(Engine engine) {
  if (engine == Engine::Ft232h) {
    return {ft232h::kChannelA.bulkOut, ft232h::kChannelA.bulkIn, ft232h::kPacketSize,
            ft232h::kChannelA.interface};
  }
  if (engine == Engine::Ch347) {
    return {ch347::kBulkOut, ch347::kBulkIn, ch347::kPacketSize, ch347::kCh347tInterface};
  }
  return {ch341a::kBulkOut, ch341a::kBulkIn, ch341a::kPacketSize, ch341a::kInterface};
}

std::unique_ptr<PacketEngine> engineFor(const DeviceSetup& setup) {
  if (setup.engine == Engine::Ft232h) return std::make_unique<Ft232hEngine>(setup.looseReplies);
  if (setup.engine == Engine::Ch347) return std::make_unique<Ch347Engine>(setup.looseReplies);
  // The CH341A engine has no loose form, so looseReplies changes nothing for it.
  return std::make_unique<Ch341aEngine>();
}

// A transfer between its submit and its completion.
struct Flight {
  libusb_transfer* transfer = nullptr;
  // Empty for a transfer submitted with time-out 0, which then waits without end.
  std::optional<Clock::time_point> deadline;
  // Just a mark: progress() ends the transfer and the event loop reports it.
  bool cancelled = false;
  std::size_t taken = 0;  // OUT bytes the device took
};

// One plugged programmer with its queues, in order of submission. The three flags differ in reach:
// mute holds back IN data only, gone ends whatever is queued, and hung comes before both and
// freezes the two queues.
struct Device {
  DeviceSetup setup;
  Wiring wiring{};
  libusb_device node;
  std::unique_ptr<PacketEngine> engine;
  sim::FloatingBus floating;
  bool mute = false;
  bool hung = false;
  bool gone = false;
  // Empty means no limit; otherwise the OUT packets still to be taken before the device vanishes.
  std::optional<std::size_t> packetsLeft;
  std::deque<Flight> out;
  std::deque<Flight> in;

  sim::SpiDevice& pins() { return setup.socket != nullptr ? *setup.socket : floating; }
};

// The state all the functions share, guarded by lock. A transfer is in live from its allocation
// until it is freed, and in inFlight from its submit until it completes, so inFlight tells whether
// it may be submitted or cancelled.
struct Bus {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Device>> devices;
  std::set<libusb_transfer*> live;
  std::set<libusb_transfer*> inFlight;
  std::vector<libusb_transfer*> leftToLibusb;  // by hosts before a reset: never freed
  Counts counts;
};

// Never destroyed: what a host left to libusb stays reachable to the end.
Bus& bus() {
  static Bus* instance = new Bus;
  return *instance;
}

// Null for a null handle and for an index past the devices, as when a handle outlives reset().
Device* deviceOf(libusb_device_handle* handle) {
  auto& devices = bus().devices;
  return handle != nullptr && handle->device < devices.size() ? devices[handle->device].get()
                                                                : nullptr;
}

// One OUT packet into the engine, unless a reply waits or the device goes.
bool takePacket(Device& d, const std::uint8_t* data, std::size_t n) {
  if (d.gone || !d.engine->takesOut()) return false;
  // The count is checked before the packet is delivered. After unplugAfter(d, 2) two packets go
  // in; the third finds 0, marks the device gone and is refused. A packet the engine has no room
  // for is turned away earlier and does not count.
  if (d.packetsLeft) {
    if (*d.packetsLeft == 0) {
      d.gone = true;
      return false;
    }
    --*d.packetsLeft;
  }
  d.engine->receive(data, n, d.pins());
  return true;
}

// Ends a flight but leaves its queue entry to the caller, who must remove it next. The transfer
// leaves inFlight here, before its callback runs, so the callback may submit it again or free it.
void complete(Flight& f, libusb_transfer_status status, std::vector<libusb_transfer*>& done) {
  f.transfer->status = status;
  bus().inFlight.erase(f.transfer);
  done.push_back(f.transfer);
}

// Moves what can move now; the finished transfers go to `done`.
bool progress(Device& d, std::vector<libusb_transfer*>& done) {
  // Comes before deadlines, cancels and unplugging, so that none of them ends a transfer of a hung
  // device.
  if (d.hung) return false;
  bool moved = false;
  auto now = Clock::now();
  // This first pass ends the transfers that are over for a reason other than data. An unplugged
  // device outranks a cancel, and a cancel outranks a deadline; with none of these the transfer
  // stays queued.
  for (auto* queue : {&d.out, &d.in}) {
    for (auto it = queue->begin(); it != queue->end();) {
      libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
      if (d.gone) {
        status = LIBUSB_TRANSFER_NO_DEVICE;
      } else if (it->cancelled) {
        status = LIBUSB_TRANSFER_CANCELLED;
      } else if (it->deadline && now >= *it->deadline) {
        status = LIBUSB_TRANSFER_TIMED_OUT;
      } else {
        ++it;
        continue;
      }
      // For an OUT transfer this is how much the device took before the end; for an IN transfer it
      // stays 0.
      it->transfer->actual_length = static_cast<int>(it->taken);
      complete(*it, status, done);
      it = queue->erase(it);
      moved = true;
    }
  }
  // Just the front transfer feeds the device, so the stream keeps the order of the submits. A
  // transfer of length 0 completes at once without reaching the engine.
  while (!d.out.empty()) {
    Flight& f = d.out.front();
    auto length = static_cast<std::size_t>(f.transfer->length);
    while (f.taken < length) {
      // If a packet is 32 bytes, a transfer of 70 goes as 32, 32 and 6.
      std::size_t n = std::min(d.wiring.packet, length - f.taken);
      if (!takePacket(d, f.transfer->buffer + f.taken, n)) break;
      f.taken += n;
      moved = true;
    }
    // The rest waits at the front of the queue, and taken remembers where to go on once the
    // replies have been read.
    if (f.taken < length) break;
    f.transfer->actual_length = static_cast<int>(f.taken);
    complete(f, LIBUSB_TRANSFER_COMPLETED, done);
    d.out.pop_front();
    moved = true;
  }
  // Each reply ends one IN transfer, the oldest first. A mute device keeps both its replies and
  // the transfers, which then end in the first pass above.
  while (!d.mute && !d.in.empty() && d.engine->pendingReplies() > 0) {
    Flight& f = d.in.front();
    auto reply = d.engine->nextReply(static_cast<std::size_t>(f.transfer->length));
    if (!reply) break;
    // A reply too long for its buffer is used up all the same: nothing is copied, and the transfer
    // ends as an overflow with length 0.
    bool fits = reply->size() <= static_cast<std::size_t>(f.transfer->length);
    if (fits) std::memcpy(f.transfer->buffer, reply->data(), reply->size());
    f.transfer->actual_length = fits ? static_cast<int>(reply->size()) : 0;
    complete(f, fits ? LIBUSB_TRANSFER_COMPLETED : LIBUSB_TRANSFER_OVERFLOW, done);
    d.in.pop_front();
    moved = true;
  }
  return moved;
}

std::optional<Clock::time_point> earliestDeadline() {
  std::optional<Clock::time_point> first;
  for (auto& d : bus().devices) {
    // The deadline of a hung device cannot end anything. Counted here, once past, it would make
    // each call to the event loop return at once instead of waiting.
    if (d->hung) continue;
    for (auto* queue : {&d->out, &d->in}) {
      for (const Flight& f : *queue) {
        if (f.deadline && (!first || *f.deadline < *first)) first = f.deadline;
      }
    }
  }
  return first;
}

// Repeats until a whole round moves nothing. progress() handles OUT before IN, so a reply read in
// one round makes room for an OUT packet that can go only in the next. The callbacks are left to
// the caller, who has to drop the lock first.
std::vector<libusb_transfer*> runDevices() {
  std::vector<libusb_transfer*> done;
  bool moved = true;
  while (moved) {
    moved = false;
    // The call stands on the left so that it runs for every device; after `moved ||` the remaining
    // devices would be skipped.
    for (auto& d : bus().devices) moved = progress(*d, done) || moved;
  }
  return done;
}

}  // namespace

void reset() {
  std::lock_guard guard(bus().lock);
  bus().devices.clear();
  // The counts start again at zero, so a context or handle closed after this would take its count
  // to -1.
  bus().counts = {};
  bus().leftToLibusb.insert(bus().leftToLibusb.end(), bus().live.begin(), bus().live.end());
  bus().live.clear();
  bus().inFlight.clear();
}

std::size_t attach(const DeviceSetup& setup) {
  std::lock_guard guard(bus().lock);
  auto device = std::make_unique<Device>();
  device->setup = setup;
  device->wiring = wiringOf(setup.engine);
  device->engine = engineFor(setup);
  // An unplugged device keeps its place in the vector, so an index stays good until reset().
  device->node.index = bus().devices.size();
  bus().devices.push_back(std::move(device));
  return bus().devices.size() - 1;
}

void setMute(std::size_t device, bool mute) {
  std::lock_guard guard(bus().lock);
  // An index that attach() did not give throws std::out_of_range.
  bus().devices.at(device)->mute = mute;
}

void setHung(std::size_t device, bool hung) {
  std::lock_guard guard(bus().lock);
  bus().devices.at(device)->hung = hung;
  // Wakes an event loop that waits without a deadline of this device, so that overdue or cancelled
  // transfers end as soon as the device lets go.
  bus().changed.notify_all();
}

void unplugAfter(std::size_t device, std::size_t packets) {
  std::lock_guard guard(bus().lock);
  bus().devices.at(device)->packetsLeft = packets;
}

void unplug(std::size_t device) {
  std::lock_guard guard(bus().lock);
  bus().devices.at(device)->gone = true;
}

Counts counts() {
  std::lock_guard guard(bus().lock);
  Counts c = bus().counts;
  // These two are taken from the sets when asked, not counted along the way.
  c.liveTransfers = static_cast<int>(bus().live.size());
  c.transfersInFlight = static_cast<int>(bus().inFlight.size());
  return c;
}

}  // namespace brevix::test::fakeusb

// ---- the libusb functions libusb_access.cpp calls ----------------------------------

using brevix::test::fakeusb::bus;
using brevix::test::fakeusb::deviceOf;
using brevix::test::fakeusb::Device;
using brevix::test::fakeusb::Flight;
namespace fakeusb = brevix::test::fakeusb;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** context) {
  std::lock_guard guard(bus().lock);
  *context = new libusb_context;
  ++bus().counts.contexts;
  return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context* context) {
  std::lock_guard guard(bus().lock);
  delete context;
  --bus().counts.contexts;
}

const char* LIBUSB_CALL libusb_strerror(int error) {
  switch (error) {
    case LIBUSB_ERROR_BUSY: return "Resource busy";
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return "Operation not supported or unimplemented on this platform";
    case LIBUSB_ERROR_ACCESS: return "Access denied (insufficient permissions)";
    default: return "Other error";
  }
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
  std::lock_guard guard(bus().lock);
  std::vector<libusb_device*> present;
  // Unplugged devices are left out, so a place in the list is not a device index: with device 0
  // gone, the first entry is device 1.
  for (auto& d : bus().devices) {
    if (!d->gone) present.push_back(&d->node);
  }
  *list = new libusb_device*[present.size() + 1];
  std::copy(present.begin(), present.end(), *list);
  (*list)[present.size()] = nullptr;
  // The closing null is not counted.
  return static_cast<ssize_t>(present.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int) { delete[] list; }

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* device,
                                             struct libusb_device_descriptor* descriptor) {
  std::lock_guard guard(bus().lock);
  const Device& d = *bus().devices.at(device->index);
  *descriptor = {};
  descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
  descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
  descriptor->idVendor = d.setup.vendor;
  descriptor->idProduct = d.setup.product;
  return 0;
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* device) {
  std::lock_guard guard(bus().lock);
  return bus().devices.at(device->index)->setup.busNumber;
}

int LIBUSB_CALL libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int capacity) {
  std::lock_guard guard(bus().lock);
  const fakeusb::DeviceSetup& setup = bus().devices.at(device->index)->setup;
  // The first 0 ends the path: ports {1, 4, 0} give depth 2. A path that fills all seven places
  // needs no 0.
  int depth = 0;
  while (depth < 7 && setup.ports[depth] != 0) ++depth;
  // Too small an array is left untouched.
  if (depth > capacity) return LIBUSB_ERROR_OVERFLOW;
  std::copy(setup.ports, setup.ports + depth, ports);
  return depth;
}

int LIBUSB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle) {
  std::lock_guard guard(bus().lock);
  const Device& d = *bus().devices.at(device->index);
  if (d.gone) return LIBUSB_ERROR_NO_DEVICE;
  // The error set by the test goes out before a handle is made, so a failed open leaves the counts
  // alone.
  if (d.setup.openError != 0) return d.setup.openError;
  *handle = new libusb_device_handle{device->index, false};
  ++bus().counts.openHandles;
  return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
  std::lock_guard guard(bus().lock);
  // A handle closed without a release gives its claim back here.
  if (handle->claimed) --bus().counts.claimed;
  delete handle;
  --bus().counts.openHandles;
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* handle, int) {
  std::lock_guard guard(bus().lock);
  Device* d = deviceOf(handle);
  if (d->gone) return LIBUSB_ERROR_NO_DEVICE;
  return d->setup.kernelDriver ? 1 : 0;
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* handle, int) {
  std::lock_guard guard(bus().lock);
  Device* d = deviceOf(handle);
  if (d->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (d->setup.detachFails) return LIBUSB_ERROR_NOT_SUPPORTED;
  // Changes the device's own copy of the setup; the DeviceSetup the test passed to attach() stays
  // as it was.
  d->setup.kernelDriver = false;
  ++bus().counts.driversDetached;
  return 0;
}

int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle* handle, int) {
  std::lock_guard guard(bus().lock);
  Device* d = deviceOf(handle);
  if (d->gone) return LIBUSB_ERROR_NO_DEVICE;
  d->setup.kernelDriver = true;
  ++bus().counts.driversAttached;
  return 0;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int number) {
  std::lock_guard guard(bus().lock);
  Device* d = deviceOf(handle);
  if (d->gone) return LIBUSB_ERROR_NO_DEVICE;
  // The SPI interface is the single one a device offers here.
  if (number != d->wiring.interface) return LIBUSB_ERROR_NOT_FOUND;
  if (d->setup.claimBusy) return LIBUSB_ERROR_BUSY;
  handle->claimed = true;
  ++bus().counts.claimed;
  return 0;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int) {
  std::lock_guard guard(bus().lock);
  // Checked first, so that a second release cannot lower the count again.
  if (!handle->claimed) return LIBUSB_ERROR_NOT_FOUND;
  handle->claimed = false;
  --bus().counts.claimed;
  return 0;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType,
                                        uint8_t request, uint16_t value, uint16_t index, unsigned char* data,
                                        uint16_t length, unsigned int) {
  std::lock_guard guard(bus().lock);
  Device* d = deviceOf(handle);
  if (d->gone) return LIBUSB_ERROR_NO_DEVICE;
  // The standard request for the device descriptor has the descriptor type in the high byte of its
  // value, hence the shift; the low byte, the index, is 0.
  if (requestType == LIBUSB_ENDPOINT_IN && request == LIBUSB_REQUEST_GET_DESCRIPTOR &&
      value == (LIBUSB_DT_DEVICE << 8)) {
    std::uint8_t descriptor[LIBUSB_DT_DEVICE_SIZE] = {LIBUSB_DT_DEVICE_SIZE, LIBUSB_DT_DEVICE,
                                                      0x10, 0x01, 0xFF, 0, 0, 32};
    // Low byte first, as USB orders its fields: vendor 0x1A86 goes as 0x86, 0x1A.
    descriptor[8] = static_cast<std::uint8_t>(d->setup.vendor);
    descriptor[9] = static_cast<std::uint8_t>(d->setup.vendor >> 8);
    descriptor[10] = static_cast<std::uint8_t>(d->setup.product);
    descriptor[11] = static_cast<std::uint8_t>(d->setup.product >> 8);
    // A host that asks for fewer bytes gets the beginning of the descriptor and the shorter count.
    std::size_t n = std::min<std::size_t>(length, sizeof descriptor);
    std::memcpy(data, descriptor, n);
    return static_cast<int>(n);
  }
  // Without the IN bit the request goes to the engine. The whole length is reported as sent,
  // though the engine sees just request, value and index; a refusal is a stall.
  if ((requestType & LIBUSB_ENDPOINT_IN) == 0) {
    return d->engine->control(request, value, index, d->pins()) ? static_cast<int>(length)
                                                                 : LIBUSB_ERROR_PIPE;
  }
  bool version = d->setup.engine == fakeusb::Engine::Ch341a &&
                 requestType == brevix::usb::ch341a::kVendorIn &&
                 request == brevix::usb::ch341a::kVersionRequest;
  // What is left is a request from device to host, and a stall answers all but the CH341A's
  // version request with room for its two bytes.
  if (!version || d->setup.stallsVersion || length < 2) return LIBUSB_ERROR_PIPE;
  data[0] = 0x30;
  data[1] = 0x00;
  return 2;
}

// Synchronous transfers meet the same strict device: an OUT that meets an
// unread reply never completes, so it times out.
int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* actual,
                                     unsigned int) {
  std::lock_guard guard(bus().lock);
  Device* d = deviceOf(handle);
  *actual = 0;
  if (d->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (!handle->claimed) return LIBUSB_ERROR_IO;
  auto n = static_cast<std::size_t>(length);
  if (endpoint == d->wiring.out) {
    // On a failure partway, *actual holds the bytes of the packets taken before it.
    for (std::size_t at = 0; at < n; at += d->wiring.packet) {
      std::size_t piece = std::min(d->wiring.packet, n - at);
      if (!fakeusb::takePacket(*d, data + at, piece)) {
        return d->gone ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_TIMEOUT;
      }
      *actual += static_cast<int>(piece);
    }
    return 0;
  }
  if (endpoint != d->wiring.in) return LIBUSB_ERROR_NOT_FOUND;
  // Does not wait: with the lock held no reply could arrive, so the time-out is reported at once.
  if (d->mute || d->engine->pendingReplies() == 0) return LIBUSB_ERROR_TIMEOUT;
  auto reply = d->engine->nextReply(n);
  if (!reply) return LIBUSB_ERROR_TIMEOUT;
  if (reply->size() > n) return LIBUSB_ERROR_OVERFLOW;
  std::memcpy(data, reply->data(), reply->size());
  *actual = static_cast<int>(reply->size());
  return 0;
}

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int) {
  std::lock_guard guard(bus().lock);
  // Value-initialised, so every field the host does not set is zero or null.
  auto* transfer = new libusb_transfer{};
  bus().live.insert(transfer);
  return transfer;
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer* transfer) {
  std::lock_guard guard(bus().lock);
  // Counts the host's mistake, then takes the transfer out of the queues, or progress() would
  // later write into freed memory.
  if (bus().inFlight.count(transfer) != 0) {
    ++bus().counts.freedInFlight;
    bus().inFlight.erase(transfer);
    for (auto& d : bus().devices) {
      for (auto* queue : {&d->out, &d->in}) {
        std::erase_if(*queue, [&](const Flight& f) { return f.transfer == transfer; });
      }
    }
  }
  bus().live.erase(transfer);
  delete transfer;
}

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer* transfer) {
  std::lock_guard guard(bus().lock);
  Device* d = deviceOf(transfer->dev_handle);
  if (d == nullptr || d->gone) return LIBUSB_ERROR_NO_DEVICE;
  // A second submit would queue the same transfer twice and complete it twice.
  if (bus().inFlight.count(transfer) != 0) return LIBUSB_ERROR_BUSY;
  Flight flight;
  flight.transfer = transfer;
  if (transfer->timeout > 0) {
    flight.deadline = fakeusb::Clock::now() + std::chrono::milliseconds(transfer->timeout);
  }
  if (transfer->endpoint == d->wiring.out) {
    d->out.push_back(flight);
  } else if (transfer->endpoint == d->wiring.in) {
    d->in.push_back(flight);
    ++bus().counts.asyncIn;
  } else {
    // Returns before the transfer is queued or marked in flight, so the host still owns it.
    return LIBUSB_ERROR_NOT_FOUND;
  }
  transfer->actual_length = 0;
  bus().inFlight.insert(transfer);
  return 0;
}

int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer* transfer) {
  std::lock_guard guard(bus().lock);
  // Covers a transfer never submitted and one that has already completed.
  if (bus().inFlight.count(transfer) == 0) return LIBUSB_ERROR_NOT_FOUND;
  for (auto& d : bus().devices) {
    for (auto* queue : {&d->out, &d->in}) {
      for (Flight& f : *queue) {
        if (f.transfer == transfer) f.cancelled = true;
      }
    }
  }
  // Success means that the cancel was noted. The callback comes later from the event loop, and on
  // a hung device not before it lets go.
  return 0;
}

// Callbacks run here and nowhere else, without the bus's lock, so that
// they may submit again. With nothing to do it waits, as libusb does, for
// at most `tv` or the next transfer's time-out.
int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context*, struct timeval* tv,
                                                       int*) {
  auto limit = fakeusb::Clock::now() + std::chrono::seconds(tv->tv_sec) +
               std::chrono::microseconds(tv->tv_usec);
  // After a round of callbacks it looks again, so what they submitted can move within the same
  // call. It waits only if the call has handled nothing yet.
  for (bool handled = false;;) {
    std::vector<libusb_transfer*> done;
    {
      std::unique_lock guard(bus().lock);
      done = fakeusb::runDevices();
      if (done.empty()) {
        if (handled) return 0;
        auto until = fakeusb::earliestDeadline().value_or(limit);
        // Waiting releases the lock, so another thread can submit, cancel or let a hung device go
        // meanwhile.
        bus().changed.wait_until(guard, std::min(until, limit));
        // The wait may have ended at a deadline, so the devices run once more before the call
        // gives up.
        done = fakeusb::runDevices();
        if (done.empty()) return 0;
      }
    }
    for (libusb_transfer* transfer : done) transfer->callback(transfer);
    handled = true;
  }
}

}  // extern "C"
