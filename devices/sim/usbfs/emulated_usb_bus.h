// A USB bus of emulated programmers at the kernel's interface: umockdev's
// testbed holds their sysfs devices and usbfs nodes, sends udev's events
// when they come and go, and brings every usbfs ioctl of a program that
// runs under its preload library here, where each device answers it. A
// program's own libusb finds, opens and drives them as it would real ones.
//
// Which programmers are attached follows the simulators' settings
// (sim_programmers.h): sync() reads them and plugs devices in or out. Two
// more settings apply to the first programmer (the first CH341A, else the
// first CH347, else the first FTDI adapter; BREVIX_USBFS_FIRST=ch347 or
// ft232h says otherwise):
//
//   BREVIX_USBFS_FAULTS             USB faults (usb_faults.h), from the next
//                                   plug-in after the text changed
//   BREVIX_USBFS_UNPLUG_AFTER_BYTES unplugged once that many SPI bytes
//                                   crossed its bus; it stays out until its
//                                   plug setting goes away and comes back
//
// Each connection's modelled cost goes to the simulator's report file
// (OSTRAVE_CH341A_SIM_REPORT, OSTRAVE_CH347_SIM_REPORT,
// OSTRAVE_FT232H_SIM_REPORT) when it closes.
#pragma once

#include <memory>
#include <string>

namespace brevix::usbfs {

class EmulatedUsbBus {
 public:
  // Null, with the reason in `error`, when umockdev cannot start.
  static std::unique_ptr<EmulatedUsbBus> create(std::string& error);
  ~EmulatedUsbBus();
  EmulatedUsbBus(const EmulatedUsbBus&) = delete;
  EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

  // The testbed's root, what a program under the preload needs as UMOCKDEV_DIR.
  std::string root() const;
  // Plugs devices in and out as the settings say now; a bad setting is
  // said on stderr once. Each change is in sysfs and on the udev events
  // socket when it returns.
  void sync();
  // Devices attached now.
  int attachedCount() const;

  class Impl;

 private:
  explicit EmulatedUsbBus(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevix::usbfs
