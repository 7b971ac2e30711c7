// The programmers emulated at the USB interface for the tests of this
// folder: one bus for the whole test program, which runs under umockdev's
// preload (usbfs_test_main.cpp), so that libostrave's real back ends reach
// it through the system's libusb.
#pragma once

#include "devices/sim/usbfs/emulated_usb_bus.h"
#include "tests/devices/ostrave/ostrave_fixture.h"

namespace brevix::test {

usbfs::EmulatedUsbBus& emulatedBus();
// Plugs the emulated programmers in and out as the settings say now.
void syncEmulatedBus();

// The real back ends over emulated devices: the chip files go to the
// emulation, and the back ends see no simulator setting of theirs.
inline constexpr BackendUnderTest kCh341aEmulated{"ch341a", SimSetting::usbfsCh341aChip, syncEmulatedBus};
inline constexpr BackendUnderTest kCh347Emulated{"ch347", SimSetting::usbfsCh347Chip, syncEmulatedBus};
inline constexpr BackendUnderTest kFt232hEmulated{"ft232h", SimSetting::usbfsFt232hChip, syncEmulatedBus};

}  // namespace brevix::test
