#include <gtest/gtest.h>

#include "platform/device_tree.h"
#include "platform/usb/interfaces.h"
#include "tests/platform/usb/usb_test_support.h"

namespace brevix::platform::usb {
namespace {

// The parent walk as a channel makes it: `levels` calls of CM_Get_Parent
// from the enumerated instance; false (out untouched) when one fails.
bool walkUp(DevInst start, int levels, DevInst& out) {
  DevInst at = start;
  for (int i = 0; i < levels; ++i) {
    if (platform::cmGetParent(&at, at, 0) != platform::CR_SUCCESS) return false;
  }
  out = at;
  return true;
}

TEST(UsbParentWalk, ClimbsFromTheEnumeratedInstanceAndStopsPastTheRoot) {
  test::ScopedClassMap noLibusb;
  const Guid cls = test::guidOf("{A7450044-A4F8-4EF0-B621-F18EBF840010}");
  const DevInst root = platform::virtualDeviceTree().add("parent-walk-root");
  const DevInst hub = platform::virtualDeviceTree().add("parent-walk-hub", root);
  auto device = registerVirtualDevice(cls, std::make_shared<test::ScriptedDevice>(), hub);

  DeviceInfoSet set;
  DeviceInterface found;
  ASSERT_EQ(getClassDevs(cls, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, set), ERROR_SUCCESS);
  ASSERT_EQ(set.enumDeviceInterfaces(0, found), ERROR_SUCCESS);

  struct Case {
    int levels;
    bool ok;
    DevInst expected;
  };
  const Case cases[] = {
      {0, true, found.devInst}, {1, true, hub}, {2, true, root}, {3, false, 0}, {9, false, 0}};
  for (const Case& c : cases) {
    DevInst out = 0xDEADBEEF;
    EXPECT_EQ(walkUp(found.devInst, c.levels, out), c.ok) << c.levels;
    EXPECT_EQ(out, c.ok ? c.expected : 0xDEADBEEF) << c.levels;
  }
  EXPECT_EQ(found.devInst, device.devInst());
}

TEST(UsbParentWalk, DeviceWithoutParentIsARoot) {
  auto device = registerVirtualDevice(test::guidOf("{A7450044-A4F8-4EF0-B621-F18EBF840010}"),
                                      std::make_shared<test::ScriptedDevice>());
  DevInst parent = 0;
  EXPECT_EQ(platform::cmGetParent(&parent, device.devInst(), 0), platform::CR_NO_SUCH_DEVNODE);
}

}  // namespace
}  // namespace brevix::platform::usb
