// Enumeration behind MISCUsbEnum: which class each type lists, what an
// empty class and a type without a class do, the 128-interface limit, and
// the mass-storage scan for type 7.
#include <gmock/gmock.h>

#include "comm/misc_comm_api.h"
#include "tests/comm/usb/usb_test_support.h"

namespace brevix::comm::test {
namespace {

class EnumerationTest : public UsbTest {};

TEST(UsbTypesTest, EachTypeHasItsInterfaceClass) {
  const char* expected[] = {
      "{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}", "{A7450044-A4F8-4EF0-B621-F18EBF840010}",
      "{8E1182CF-D98A-4ABF-9E47-E252C7184E33}", "{24CC9091-EEE8-404D-A5B5-AF88D10B2BC0}",
      "{4D1E55B2-F16F-11CF-88CB-001111000030}", "{77F49320-16EF-11D2-AD51-006097B514DD}",
      nullptr,
      "{4D04F220-53D0-4CC7-B22B-D0E11E430510}", "{3EB24289-78DD-4DFD-A0C2-9F33A49BFC4C}",
  };
  // Types count from 1, the array from 0. The null entry is type 7, mass storage, which has no
  // interface class and is counted by other means.
  for (std::uint16_t type = 1; type <= 9; ++type) {
    const auto found = UsbInterfaceClass(type);
    if (expected[type - 1] == nullptr) {
      EXPECT_FALSE(found) << type;
    } else {
      ASSERT_TRUE(found) << type;
      EXPECT_EQ(found->format(), expected[type - 1]) << type;
    }
  }
  EXPECT_FALSE(UsbInterfaceClass(0));
  EXPECT_FALSE(UsbInterfaceClass(10));
}

TEST_F(EnumerationTest, ListsTheTypesInterfacesInOrderAndOnlyThose) {
  AddDevices(2, kTestType);
  AddDevices(1, 4);
  AddDevices(1, kTestType);
  // Registrations 0, 1 and 3 have the test type and 2 has type 4, so the list skips 2 and keeps
  // the order.
  EXPECT_EQ(MISCUsbEnum(kTestType), 3u);
  EXPECT_EQ(CChannelTable::Instance().UsbType(), kTestType);
  ASSERT_EQ(List().Count(), 3);
  EXPECT_EQ(List().Get(0)->Path(), registrations[0].devicePath());
  EXPECT_EQ(List().Get(1)->Path(), registrations[1].devicePath());
  EXPECT_EQ(List().Get(2)->Path(), registrations[3].devicePath());
  EXPECT_EQ(List().Get(2)->DeviceInfo().DevInst, registrations[3].devInst());
  EXPECT_EQ(List().Get(3), nullptr);
  EXPECT_EQ(List().Get(-1), nullptr);

  // A new enumeration replaces the list; the four registrations stay as they are.
  EXPECT_EQ(MISCUsbEnum(4), 1u);
  EXPECT_EQ(List().Get(0)->Path(), registrations[2].devicePath());
}

TEST_F(EnumerationTest, EmptyClassEmptiesTheListAndSelectsNoType) {
  AddDevices(2);
  ASSERT_EQ(MISCUsbEnum(kTestType), 2u);
  registrations.clear();

  // An enumeration that finds nothing still replaces the list: the two old entries go, and with
  // type 0 selected "USB0" no longer opens.
  EXPECT_EQ(MISCUsbEnum(kTestType), 0u);
  EXPECT_EQ(List().Count(), 0);
  EXPECT_EQ(CChannelTable::Instance().UsbType(), 0);
  EXPECT_EQ(MISCOpenComm("USB0", 0, 0), -1);
}

TEST_F(EnumerationTest, TypesWithoutAClassLeaveTheListAlone) {
  AddDevices(2);
  ASSERT_EQ(MISCUsbEnum(kTestType), 2u);
  CUsbComm* first = List().Get(0);
  // The list and its pointers survive, but the selected type drops to 0. Type 7 is among these
  // because no drive is counted here; a later test gives it two.
  for (std::uint32_t type : {0u, 10u, 7u, 0xFFFFu}) {
    EXPECT_EQ(MISCUsbEnum(type), 0u) << type;
    EXPECT_EQ(List().Count(), 2) << type;
    EXPECT_EQ(List().Get(0), first) << type;
    EXPECT_EQ(CChannelTable::Instance().UsbType(), 0) << type;
  }
}

TEST_F(EnumerationTest, ListsAtMost128Interfaces) {
  AddDevices(130);
  // 130 devices are cut to 128, indices 0 to 127. Channel handles are 512 plus the index, so the
  // last is 639.
  EXPECT_EQ(MISCUsbEnum(kTestType), 128u);
  ASSERT_EQ(List().Count(), 128);
  EXPECT_EQ(List().Get(127)->Path(), registrations[127].devicePath());
  EXPECT_EQ(List().Get(128), nullptr);
  EXPECT_EQ(MISCOpenComm("USB127", 0, 0), 512 + 127);
  EXPECT_EQ(MISCOpenComm("USB128", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(410));
}

TEST_F(EnumerationTest, ExactlyTheLimitCountsAsSuccess) {
  AddDevices(128);
  EXPECT_EQ(MISCUsbEnum(kTestType), 128u);
}

std::uint32_t TwoDrives() { return 2; }

TEST_F(EnumerationTest, TypeSevenCountsTheDrivesAndLeavesTheDeviceList) {
  AddDevices(1);
  ASSERT_EQ(MISCUsbEnum(kTestType), 1u);
  SetMassStorageDriveCounter(&TwoDrives);
  // Type 7 asks the counter set above instead of building a device list, so the one entry from the
  // earlier enumeration remains while the selected type changes.
  EXPECT_EQ(MISCUsbEnum(7), 2u);
  EXPECT_EQ(CChannelTable::Instance().UsbType(), 7);
  EXPECT_EQ(List().Count(), 1);
}

TEST_F(EnumerationTest, EnumerationMakesEarlierChannelsStaleAndReopenWorks) {
  AddDevices(1);
  ASSERT_EQ(MISCUsbEnum(kTestType), 1u);
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), 512);
  ASSERT_EQ(MISCUsbEnum(kTestType), 1u);
  // Enumerating replaces the device objects, so the open channel on the old one is dropped with
  // them. Its number is given out again by the next open: a caller who kept 512 cannot tell the
  // new channel from the old.
  EXPECT_EQ(MISCGetDevIfWinHandle(512), -1);  // the channel is gone
  EXPECT_EQ(List().Get(0)->IsOpen(), 0);
  EXPECT_EQ(MISCOpenComm("USB0", 0, 0), 512);
  EXPECT_EQ(MISCCloseComm(512), 1);
}

}  // namespace
}  // namespace brevix::comm::test
