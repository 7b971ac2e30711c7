// The chip commands that every back end answers alike (the OstraveBackends
// suite), through the real CH341A, CH347 and FT232H back ends, the system's
// libusb and the kernel's USB interface as umockdev emulates it.
#include <gtest/gtest.h>

#include "tests/devices/usbfs/emulated_bus.h"

namespace brevix::test {

INSTANTIATE_TEST_SUITE_P(Usbfs, OstraveBackends,
                         ::testing::Values(kCh341aEmulated, kCh347Emulated, kFt232hEmulated),
                         backendName);

}  // namespace brevix::test
