#include "devices/sim/usbfs/usbfs_device.h"

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brevix::usbfs {
namespace {

constexpr std::size_t kSetupBytes = 8;
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kTypeMask = 0x60, kStandard = 0x00, kVendor = 0x40;
constexpr std::uint8_t kGetStatus = 0, kGetDescriptor = 6, kGetConfiguration = 8;
constexpr std::uint8_t kDeviceDescriptor = 1, kConfigDescriptor = 2, kQualifierDescriptor = 6;

bool isIn(std::uint8_t endpoint) { return (endpoint & kDirectionIn) != 0; }

// A serial port's interfaces are taken by the kernel's serial drivers at
// plug-in, an FTDI chip's every channel by ftdi_sio; the SPI function of
// the others (the vendor interface) only where a driver for it is
// installed.
std::map<unsigned, std::string> driversAtPlugIn(const DeviceDescription& d, bool spiDriver) {
  constexpr std::uint16_t kFtdi = 0x0403;
  std::map<unsigned, std::string> drivers;
  for (const Interface& i : d.interfaces) {
    if (i.cls == 0x02 || i.cls == 0x0A) drivers[i.number] = "cdc_acm";
    if (i.cls == 0xFF && spiDriver) drivers[i.number] = "spi_usb";
    if (d.vendor == kFtdi) drivers[i.number] = "ftdi_sio";
  }
  if (d.product == 0x5523) drivers[0] = "ch341";
  return drivers;
}

}  // namespace

UsbfsDevice::UsbfsDevice(DeviceDescription description, std::unique_ptr<UsbFunction> function,
                         FaultPlan faults, std::uint64_t unplugAfterBytes)
    : description_(std::move(description)),
      function_(std::move(function)),
      faults_(std::move(faults)),
      unplugAfterBytes_(unplugAfterBytes),
      drivers_(driversAtPlugIn(description_, faults_.driverBound)) {}

int UsbfsDevice::submit(std::unique_ptr<Urb> urb) {
  if (!connected_) return -ENODEV;
  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
    if (urb->length < kSetupBytes) return -EINVAL;
    control(*urb);
    int status = urb->status;
    complete(std::move(urb), status);
    return 0;
  }
  if (urb->type != USBDEVFS_URB_TYPE_BULK && urb->type != USBDEVFS_URB_TYPE_INTERRUPT) {
    return -EINVAL;  // no isochronous endpoints here
  }
  const Endpoint* endpoint = description_.endpoint(urb->endpoint);
  if (endpoint == nullptr) return -ENOENT;
  if (int claimed = checkInterface(urb->owner, urb->endpoint); claimed != 0) return claimed;
  bulk(std::move(urb));
  return 0;
}

// usbfs claims the interface of an endpoint on first use, as the kernel does.
int UsbfsDevice::checkInterface(Owner owner, std::uint8_t endpoint) {
  int number = description_.interfaceOf(endpoint);
  if (number < 0) return -ENOENT;
  return claim(owner, static_cast<unsigned>(number));
}

// OUT URBs wait in the host controller's queue until the host waits for
// something: then the device gets the queued ones back to back, as one
// exchange on its modelled clock, as a host controller streams them.
void UsbfsDevice::bulk(std::unique_ptr<Urb> urb) {
  ++bulkUrbs_;
  std::uint8_t endpoint = urb->endpoint;
  if (applyFaults()) {
    runQueued();  // what went before the stall still went out
    halted_.insert(endpoint);
  }
  if (!connected_) {  // gone while this one was in flight
    complete(std::move(urb), -ESHUTDOWN);
    return;
  }
  if (halted_.count(endpoint) != 0) {
    complete(std::move(urb), -EPIPE);
    return;
  }
  if (mute_) {
    pending_[endpoint].push_back(std::move(urb));  // NAKed until discarded
    return;
  }
  if (!isIn(endpoint)) {
    queuedOut_.push_back(std::move(urb));
    return;
  }
  pending_[endpoint].push_back(std::move(urb));
}

void UsbfsDevice::runQueued() {
  if (!connected_) return;
  if (!queuedOut_.empty()) deliverQueued();
  if (pulled_) {
    unplug();
    return;
  }
  if (mute_) return;
  for (auto& [endpoint, queue] : pending_) {
    if (isIn(endpoint)) pump(endpoint);
  }
}

// Faults count the bulk URBs since plug-in; each happens once. True when
// this URB stalls.
bool UsbfsDevice::applyFaults() {
  bool stall = false;
  for (auto it = faults_.faults.begin(); it != faults_.faults.end();) {
    if (it->urb != bulkUrbs_ && !(it->kind == FaultKind::Short && it->urb < bulkUrbs_)) {
      ++it;
      continue;
    }
    FaultKind kind = it->kind;
    it = faults_.faults.erase(it);
    switch (kind) {
      case FaultKind::Timeout: mute_ = true; break;
      case FaultKind::Short: shortNext_ = true; break;
      case FaultKind::Gone:
        pulled_ = true;
        unplug();
        break;
      case FaultKind::Stall: stall = true; break;
    }
  }
  return stall;
}

// The queued OUT URBs of one endpoint go as one exchange; near a byte
// budget they go packet by packet, so that an unplug after N bytes cuts a
// transfer where the bus would.
void UsbfsDevice::deliverQueued() {
  std::deque<std::unique_ptr<Urb>> batch = std::move(queuedOut_);
  queuedOut_.clear();
  bool pulledAfterBatch = false;
  while (!batch.empty()) {
    std::uint8_t endpoint = batch.front()->endpoint;
    std::vector<OutTransfer> transfers;
    std::size_t total = 0;
    std::size_t count = 0;
    for (; count < batch.size() && batch[count]->endpoint == endpoint; ++count) {
      transfers.push_back({batch[count]->buffer, batch[count]->length});
      total += batch[count]->length;
    }
    // OUT bytes bound the SPI bytes they clock, but for a CH347's read
    // frame: after the batch, the budget is looked at again.
    bool nearBudget = unplugAfterBytes_ != 0 && function_ && function_->spiBytes() + total >= unplugAfterBytes_;
    if (function_ && !nearBudget) {
      function_->bulkOut(endpoint, transfers);
      if (unplugAfterBytes_ != 0 && function_->spiBytes() >= unplugAfterBytes_) pulledAfterBatch = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_ptr<Urb> urb = std::move(batch.front());
      batch.pop_front();
      if (pulled_) {
        complete(std::move(urb), -ESHUTDOWN);
        continue;
      }
      if (nearBudget) {
        deliverCounted(*urb);
      } else {
        urb->actual = urb->length;
      }
      int status = urb->status;
      complete(std::move(urb), status);
    }
    if (pulledAfterBatch) pulled_ = true;  // its answers never come
  }
}

void UsbfsDevice::deliverCounted(Urb& urb) {
  std::size_t packet = description_.endpoint(urb.endpoint)->maxPacket;
  std::size_t at = 0;
  do {
    std::size_t n = std::min(packet, urb.length - at);
    function_->bulkOut(urb.endpoint, {{urb.buffer + at, n}});
    at += n;
    if (function_->spiBytes() >= unplugAfterBytes_) {
      pulled_ = true;
      urb.actual = at;
      urb.status = -ESHUTDOWN;
      return;
    }
  } while (at < urb.length);
  urb.actual = urb.length;
}

void UsbfsDevice::pump(std::uint8_t endpoint) {
  auto& queue = pending_[endpoint];
  while (!queue.empty() && connected_) {
    bool done = false;
    if (!fill(*queue.front(), done)) return;
    if (!done) continue;
    std::unique_ptr<Urb> urb = std::move(queue.front());
    queue.pop_front();
    int status = urb->status;
    complete(std::move(urb), status);
  }
}

// USB ends an IN transfer at a short packet, or when its buffer is full;
// an answer that does not fit is babble (-EOVERFLOW).
bool UsbfsDevice::fill(Urb& urb, bool& done) {
  if (!function_) return false;
  std::optional<Bytes> answer = function_->bulkIn(urb.endpoint);
  if (!answer) return false;
  std::size_t packet = description_.endpoint(urb.endpoint)->maxPacket;
  bool cut = shortNext_ && answer->size() > 1;
  if (cut) {
    answer->resize(answer->size() / 2);
    shortNext_ = false;
  }
  std::size_t room = urb.length - urb.actual;
  std::size_t n = std::min(room, answer->size());
  if (n > 0) std::memcpy(urb.buffer + urb.actual, answer->data(), n);
  urb.actual += n;
  if (answer->size() > room) {
    urb.status = -EOVERFLOW;
    done = true;
  } else {
    done = cut || answer->empty() || answer->size() % packet != 0 || urb.actual == urb.length;
  }
  return true;
}

void UsbfsDevice::control(Urb& urb) {
  const std::uint8_t* setup = urb.buffer;
  std::uint8_t type = setup[0], request = setup[1];
  std::uint16_t value = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
  std::uint16_t index = static_cast<std::uint16_t>(setup[4] | setup[5] << 8);
  std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(setup[6] | setup[7] << 8),
                                             urb.length - kSetupBytes);
  std::optional<Bytes> answer;
  if ((type & kTypeMask) == kStandard && (type & kDirectionIn) != 0) {
    if (request == kGetDescriptor && value >> 8 == kDeviceDescriptor) {
      answer = description_.deviceDescriptor();
    } else if (request == kGetDescriptor && value >> 8 == kConfigDescriptor && (value & 0xFF) == 0) {
      answer = description_.configuration();
    } else if (request == kGetDescriptor && value >> 8 == kQualifierDescriptor &&
               description_.speed == Speed::High) {
      Bytes d = description_.deviceDescriptor();
      answer = Bytes{10, kQualifierDescriptor, d[2], d[3], d[4], d[5], d[6], d[7], 1, 0};
    } else if (request == kGetStatus) {
      answer = Bytes{0, 0};
    } else if (request == kGetConfiguration) {
      answer = Bytes{1};
    }
  } else if ((type & kTypeMask) == kVendor && (type & kDirectionIn) != 0 && function_) {
    answer = function_->vendorIn(request, value, index, length);
  } else if ((type & kTypeMask) == kVendor && function_) {
    if (function_->vendorOut(request, value, index)) answer = Bytes{};
  } else if ((type & kDirectionIn) == 0 && (type & kTypeMask) != 0x60) {
    answer = Bytes{};  // requests without data in are taken
  }
  if (!answer) {
    urb.status = -EPIPE;
    return;
  }
  if ((type & kDirectionIn) == 0) {
    urb.actual = length;
    return;
  }
  urb.actual = std::min(length, answer->size());
  std::memcpy(urb.buffer + kSetupBytes, answer->data(), urb.actual);
}

void UsbfsDevice::complete(std::unique_ptr<Urb> urb, int status) {
  urb->status = status;
  completed_.push_back(std::move(urb));
}

std::unique_ptr<Urb> UsbfsDevice::reap(Owner owner, int& error) {
  runQueued();
  for (auto it = completed_.begin(); it != completed_.end(); ++it) {
    if ((*it)->owner != owner) continue;
    std::unique_ptr<Urb> urb = std::move(*it);
    completed_.erase(it);
    error = 0;
    return urb;
  }
  error = connected_ ? -EAGAIN : -ENODEV;
  return nullptr;
}

bool UsbfsDevice::hasCompleted(Owner owner) {
  runQueued();
  return std::any_of(completed_.begin(), completed_.end(),
                     [owner](const std::unique_ptr<Urb>& u) { return u->owner == owner; });
}

int UsbfsDevice::discard(Owner owner, std::uintptr_t address) {
  if (!connected_) return -ENODEV;
  auto take = [&](std::deque<std::unique_ptr<Urb>>& queue) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if ((*it)->owner != owner || (*it)->address != address) continue;
      std::unique_ptr<Urb> urb = std::move(*it);
      queue.erase(it);
      complete(std::move(urb), -ENOENT);
      return true;
    }
    return false;
  };
  if (take(queuedOut_)) return 0;
  for (auto& [endpoint, queue] : pending_) {
    if (take(queue)) return 0;
  }
  return -EINVAL;  // done already: it waits to be reaped
}

int UsbfsDevice::claim(Owner owner, unsigned interface) {
  if (!connected_) return -ENODEV;
  if (description_.interface(static_cast<int>(interface)) == nullptr) return -ENOENT;
  auto claimed = claims_.find(interface);
  if (claimed != claims_.end()) return claimed->second == owner ? 0 : -EBUSY;
  if (drivers_.count(interface) != 0) return -EBUSY;
  claims_[interface] = owner;
  return 0;
}

int UsbfsDevice::release(Owner owner, unsigned interface) {
  if (!connected_) return -ENODEV;
  auto claimed = claims_.find(interface);
  if (claimed == claims_.end() || claimed->second != owner) return -EINVAL;
  claims_.erase(claimed);
  return 0;
}

int UsbfsDevice::setInterface(Owner owner, unsigned interface, unsigned alternate) {
  if (int claimed = claim(owner, interface); claimed != 0) return claimed;
  return alternate == 0 ? 0 : -EINVAL;
}

int UsbfsDevice::setConfiguration(unsigned value) {
  if (!connected_) return -ENODEV;
  if (!claims_.empty()) return -EBUSY;
  return value == 1 ? 0 : -EINVAL;
}

int UsbfsDevice::clearHalt(std::uint8_t endpoint) {
  if (!connected_) return -ENODEV;
  if (description_.endpoint(endpoint) == nullptr) return -ENOENT;
  halted_.erase(endpoint);
  return 0;
}

int UsbfsDevice::reset() {
  if (!connected_) return -ENODEV;
  halted_.clear();
  return 0;
}

int UsbfsDevice::driver(unsigned interface, std::string& name) const {
  if (!connected_) return -ENODEV;
  if (description_.interface(static_cast<int>(interface)) == nullptr) return -EINVAL;
  auto bound = drivers_.find(interface);
  if (bound != drivers_.end()) {
    name = bound->second;
    return 0;
  }
  if (claims_.count(interface) != 0) {
    name = "usbfs";
    return 0;
  }
  return -ENODATA;
}

int UsbfsDevice::disconnectDriver(unsigned interface) {
  if (!connected_) return -ENODEV;
  if (description_.interface(static_cast<int>(interface)) == nullptr) return -EINVAL;
  return drivers_.erase(interface) != 0 ? 0 : -ENODATA;
}

int UsbfsDevice::connectDriver(unsigned interface) {
  if (!connected_) return -ENODEV;
  if (description_.interface(static_cast<int>(interface)) == nullptr) return -EINVAL;
  if (claims_.count(interface) != 0) return -EBUSY;
  std::map<unsigned, std::string> atPlugIn = driversAtPlugIn(description_, faults_.driverBound);
  if (atPlugIn.count(interface) != 0) drivers_[interface] = atPlugIn[interface];
  return 0;
}

std::vector<std::unique_ptr<Urb>> UsbfsDevice::dropOwner(Owner owner) {
  std::vector<std::unique_ptr<Urb>> dropped;
  for (auto it = claims_.begin(); it != claims_.end();) {
    it = it->second == owner ? claims_.erase(it) : std::next(it);
  }
  auto take = [&](std::deque<std::unique_ptr<Urb>>& queue) {
    for (auto it = queue.begin(); it != queue.end();) {
      if ((*it)->owner != owner) {
        ++it;
        continue;
      }
      dropped.push_back(std::move(*it));
      it = queue.erase(it);
    }
  };
  take(queuedOut_);
  for (auto& [endpoint, queue] : pending_) take(queue);
  take(completed_);
  return dropped;
}

void UsbfsDevice::unplug() {
  if (!connected_) return;
  connected_ = false;
  while (!queuedOut_.empty()) {
    std::unique_ptr<Urb> urb = std::move(queuedOut_.front());
    queuedOut_.pop_front();
    complete(std::move(urb), -ESHUTDOWN);
  }
  for (auto& [endpoint, queue] : pending_) {
    while (!queue.empty()) {
      std::unique_ptr<Urb> urb = std::move(queue.front());
      queue.pop_front();
      complete(std::move(urb), -ESHUTDOWN);
    }
  }
  claims_.clear();
}

}  // namespace brevix::usbfs
