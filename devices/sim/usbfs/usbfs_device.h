// One emulated USB device as the kernel's usbfs shows it to a program: its
// URBs submitted, completed, reaped and discarded, its interfaces claimed
// and released, the drivers bound to them, halted endpoints, and its loss
// when it is unplugged. Behind its endpoints a UsbFunction answers.
//
// It knows nothing of how the ioctls reach it; the caller serializes calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "devices/sim/usbfs/usb_descriptors.h"
#include "devices/sim/usbfs/usb_faults.h"
#include "devices/sim/usbfs/usb_function.h"

namespace brevix::usbfs {

// The connection (open file) a request comes from.
using Owner = const void*;

// One URB from the host's submit until its reap.
struct Urb {
  Owner owner = nullptr;
  std::uintptr_t address = 0;  // where the host keeps it: what a discard names
  std::shared_ptr<void> hostCopy;  // the transport's copy of it, handed back at reap
  std::uint8_t type = 0;       // USBDEVFS_URB_TYPE_*
  std::uint8_t endpoint = 0;
  unsigned flags = 0;
  std::uint8_t* buffer = nullptr;  // the data, `length` bytes
  std::size_t length = 0;
  int status = 0;  // 0 or a negative errno, as usbfs reports it
  std::size_t actual = 0;
};

class UsbfsDevice {
 public:
  UsbfsDevice(DeviceDescription description, std::unique_ptr<UsbFunction> function,
              FaultPlan faults, std::uint64_t unplugAfterBytes);

  const DeviceDescription& description() const { return description_; }
  UsbFunction* function() { return function_.get(); }
  bool connected() const { return connected_; }
  // True once a fault or the byte budget unplugged it; the caller then
  // takes its node away.
  bool pulled() const { return pulled_; }

  // Each answers 0 or a negative errno, as the ioctl would.
  int submit(std::unique_ptr<Urb> urb);
  // The next completed URB of `owner`; null with -EAGAIN (none yet) or -ENODEV.
  std::unique_ptr<Urb> reap(Owner owner, int& error);
  bool hasCompleted(Owner owner);
  int discard(Owner owner, std::uintptr_t address);
  int claim(Owner owner, unsigned interface);
  int release(Owner owner, unsigned interface);
  int setInterface(Owner owner, unsigned interface, unsigned alternate);
  int setConfiguration(unsigned value);
  int clearHalt(std::uint8_t endpoint);
  int reset();
  // The driver bound to an interface; -ENODATA when none is.
  int driver(unsigned interface, std::string& name) const;
  int disconnectDriver(unsigned interface);
  int connectDriver(unsigned interface);
  // The connection closed: its claims go, its URBs are dropped, unreaped.
  std::vector<std::unique_ptr<Urb>> dropOwner(Owner owner);
  // Gone from the bus: every URB in flight ends, reapable, with -ESHUTDOWN.
  void unplug();

 private:
  int checkInterface(Owner owner, std::uint8_t endpoint);
  void complete(std::unique_ptr<Urb> urb, int status);
  void control(Urb& urb);
  void bulk(std::unique_ptr<Urb> urb);
  // Runs the OUT URBs queued so far, then gives waiting answers to IN URBs.
  void runQueued();
  void deliverQueued();
  void deliverCounted(Urb& urb);
  void pump(std::uint8_t endpoint);
  // Takes one answer into the URB; false when none is waiting.
  bool fill(Urb& urb, bool& done);
  bool applyFaults();

  DeviceDescription description_;
  std::unique_ptr<UsbFunction> function_;
  FaultPlan faults_;
  std::uint64_t unplugAfterBytes_;
  bool connected_ = true;
  bool pulled_ = false;
  bool mute_ = false;
  bool shortNext_ = false;
  std::uint64_t bulkUrbs_ = 0;
  std::map<unsigned, Owner> claims_;
  std::map<unsigned, std::string> drivers_;
  std::set<std::uint8_t> halted_;
  std::deque<std::unique_ptr<Urb>> queuedOut_;  // submitted, not yet run
  std::map<std::uint8_t, std::deque<std::unique_ptr<Urb>>> pending_;
  std::deque<std::unique_ptr<Urb>> completed_;
};

}  // namespace brevix::usbfs
