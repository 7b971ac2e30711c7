#include <gtest/gtest.h>

#include "platform/usb/interfaces.h"
#include "platform/usb/io.h"
#include "tests/platform/usb/usb_test_support.h"

namespace brevix::platform::usb {
namespace {

using test::guidOf;
using test::ScriptedDevice;

constexpr std::uint32_t kFlags = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;

class UsbEnumeration : public ::testing::Test {
 protected:
  // Fresh classes per test, so devices of other tests never show up.
  const Guid classA = guidOf("{3EB24289-78DD-4DFD-A0C2-9F33A49BFC4C}");
  const Guid classB = guidOf("{4D04F220-53D0-4CC7-B22B-D0E11E430510}");
  const Guid unused = guidOf("{24CC9091-EEE8-404D-A5B5-AF88D10B2BC0}");
  test::ScopedClassMap noLibusb;
};

TEST_F(UsbEnumeration, EmptyClassEndsAtIndexZero) {
  DeviceInfoSet set;
  ASSERT_EQ(getClassDevs(unused, kFlags, set), ERROR_SUCCESS);
  EXPECT_EQ(set.size(), 0u);
  DeviceInterface out;
  out.devicePath = "untouched";
  EXPECT_EQ(set.enumDeviceInterfaces(0, out), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(out.devicePath, "untouched");
}

TEST_F(UsbEnumeration, ListsTheClassInRegistrationOrderThenEnds) {
  auto first = registerVirtualDevice(classA, std::make_shared<ScriptedDevice>());
  auto other = registerVirtualDevice(classB, std::make_shared<ScriptedDevice>());
  auto second = registerVirtualDevice(classA, std::make_shared<ScriptedDevice>());

  DeviceInfoSet set;
  ASSERT_EQ(getClassDevs(classA, kFlags, set), ERROR_SUCCESS);
  DeviceInterface at0;
  DeviceInterface at1;
  DeviceInterface at2;
  ASSERT_EQ(set.enumDeviceInterfaces(0, at0), ERROR_SUCCESS);
  ASSERT_EQ(set.enumDeviceInterfaces(1, at1), ERROR_SUCCESS);
  EXPECT_EQ(set.enumDeviceInterfaces(2, at2), ERROR_NO_MORE_ITEMS);

  EXPECT_EQ(at0.devicePath, first.devicePath());
  EXPECT_EQ(at1.devicePath, second.devicePath());
  EXPECT_EQ(at0.devInst, first.devInst());
  EXPECT_EQ(deviceInfoData(at0).DevInst, first.devInst());
  EXPECT_EQ(at0.interfaceClassGuid, classA);
  EXPECT_NE(at0.devInst, at1.devInst);
  EXPECT_NE(at0.devicePath.find(classA.format()), std::string::npos);
  // Each path opens its own device.
  const Handle handle = createFile(at1.devicePath, GENERIC_READ | GENERIC_WRITE);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  closeHandle(handle);
}

TEST_F(UsbEnumeration, SnapshotKeepsWhatWasPresentWhenTaken) {
  auto device = registerVirtualDevice(classA, std::make_shared<ScriptedDevice>());
  DeviceInfoSet before;
  ASSERT_EQ(getClassDevs(classA, kFlags, before), ERROR_SUCCESS);
  const std::string path = device.devicePath();
  device.remove();

  DeviceInfoSet after;
  ASSERT_EQ(getClassDevs(classA, kFlags, after), ERROR_SUCCESS);
  EXPECT_EQ(before.size(), 1u);
  EXPECT_EQ(after.size(), 0u);
  std::uint32_t error = 0;
  EXPECT_EQ(createFile(path, GENERIC_READ, &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(UsbEnumeration, NeedsTheInterfaceFlag) {
  DeviceInfoSet set;
  EXPECT_EQ(getClassDevs(classA, DIGCF_PRESENT, set), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace brevix::platform::usb
