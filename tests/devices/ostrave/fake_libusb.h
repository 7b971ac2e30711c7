// A stand-in for libusb-1.0 below its API, linked into the tests of the
// real transport (devices/ostrave/libusb_access.cpp) in place of the
// library. Its devices are the simulated programmers' engines (devices/sim:
// a CH341A's packets, a CH347's frames) whose SPI pins reach a chip, and
// it is as strict as the hardware:
//
// - a device takes no OUT packet while a reply of its waits unread (an
//   FTDI channel: while its two packets of buffer are full), so a host that
//   does not keep IN transfers queued stalls;
// - transfers complete, and callbacks run, only inside
//   libusb_handle_events_timeout_completed;
// - a device can be told never to answer (its IN endpoint NAKs): transfers
//   then end by their time-outs or by a cancel;
// - a device's host controller can be told to keep its transfers: none
//   ends, not even by its time-out or a cancel, until it lets go;
// - a device can vanish in the middle of an exchange.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/sim/spi_device.h"

namespace brevix::test::fakeusb {

enum class Engine { Ch341a, Ch347, Ft232h };

struct DeviceSetup {
  std::uint16_t vendor = 0x1A86;
  std::uint16_t product = 0x5512;
  Engine engine = Engine::Ch341a;  // a CH347 answers on interface 2, an FT232H's channel A on 0
  bool looseReplies = false;       // it answers as loosely as it may (loose_replies.h)
  sim::SpiDevice* socket = nullptr;  // null: nothing on the SPI pins
  bool kernelDriver = false;         // a kernel driver holds the SPI interface
  bool detachFails = false;          // and will not let go
  bool claimBusy = false;            // another program has claimed it
  int openError = 0;                 // what libusb_open answers (0: success)
  bool stallsVersion = false;        // the vendor request 0x5F stalls
  std::uint8_t busNumber = 1;        // where it is plugged
  std::uint8_t ports[7] = {1};       // from the root hub down, up to the first 0
};

struct Counts {
  int contexts = 0;
  int openHandles = 0;
  int liveTransfers = 0;       // allocated and not freed
  int transfersInFlight = 0;   // submitted and not completed
  int freedInFlight = 0;       // freed while libusb still held them: a fault of the host
  int claimed = 0;
  int driversDetached = 0;
  int driversAttached = 0;
  int asyncIn = 0;             // IN transfers submitted
};

// Forgets every device (none may be open). Transfers the host left to
// libusb stay allocated, as libusb would keep them.
void reset();
// Plugs a device in; answers its index.
std::size_t attach(const DeviceSetup& setup);
// The device's IN endpoint never answers (or answers again).
void setMute(std::size_t device, bool mute);
// The device's transfers end no more (or again), whatever happens to them.
void setHung(std::size_t device, bool hung);
// The device vanishes after it has taken `packets` more OUT packets.
void unplugAfter(std::size_t device, std::size_t packets);
// The device vanishes now, between transfers.
void unplug(std::size_t device);
Counts counts();

}  // namespace brevix::test::fakeusb
