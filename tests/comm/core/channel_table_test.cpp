// The table of open channels: naming rules, duplicate keys, the channel
// limit, USB type selection and what closing removes.
#include <string>
#include <vector>

#include "comm/core/channel_registry.h"
#include "tests/comm/core/comm_fixture.h"

namespace brevix::comm::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class ChannelTableTest : public CommTest {
 protected:
  CChannelTable& table = CChannelTable::Instance();
};

TEST_F(ChannelTableTest, HandlesFollowTheKindOfTheName) {
  struct Case {
    const char* name;
    std::int32_t handle;
  };
  ASSERT_EQ(table.SelectUsbType(3), 2);
  for (const Case& c : {Case{"COM1", 0}, Case{"com7", 6}, Case{"LPT1", 256}, Case{"lPt3", 258},
                        Case{"USB0", 512}, Case{"usb1", 513}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table.OpenChannel(c.name, 0, 0), c.handle);
    EXPECT_NE(table.FindChannel(c.handle), nullptr);
  }
}

TEST_F(ChannelTableTest, OtherPrefixesAreRefusedWithoutCreatingAnything) {
  for (const char* name : {"XYZ1", "CO", "", "CON1", "LP1T", "US", "1COM"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(table.OpenChannel(name, 0, 0), -1);
  }
  EXPECT_EQ(table.OpenChannel(nullptr, 0, 0), -1);
  EXPECT_TRUE(Calls().calls.empty());
  EXPECT_EQ(table.ChannelCount(), 0u);
}

TEST_F(ChannelTableTest, TheDuplicateCheckKeepsTheCallersCase) {
  ASSERT_EQ(table.OpenChannel("COM1", 0, 0), 0);
  EXPECT_EQ(table.OpenChannel("COM1", 0, 0), -1);
  EXPECT_EQ(Calls().live, 1);

  // "com1" has another key, so the channel itself decides; this fake
  // answers with a number that is taken, which the table must not let
  // displace the open channel.
  Calls().calls.clear();
  EXPECT_EQ(table.OpenChannel("com1", 0, 0), -1);
  EXPECT_EQ(Calls().live, 1);
  EXPECT_NE(table.FindChannel(0), nullptr);
  EXPECT_THAT(table.OpenKeys(), ElementsAre("COM1_COM"));
  // What the refused channel opened is closed before it goes.
  EXPECT_THAT(Calls().calls, ElementsAre("Open com1", "Close 0", "Destroy 0"));
}

TEST_F(ChannelTableTest, TheTwoHundredFiftySeventhOpenFails) {
  ASSERT_EQ(table.SelectUsbType(3), 2);
  for (int n = 1; n <= 256; ++n) {
    const std::string name = "COM" + std::to_string(n);
    ASSERT_EQ(table.OpenChannel(name.c_str(), 0, 0), n - 1) << name;
  }
  EXPECT_EQ(table.ChannelCount(), 256u);
  EXPECT_EQ(table.OpenChannel("LPT1", 0, 0), -1);
  EXPECT_EQ(table.OpenChannel("USB0", 0, 0), -1);
  EXPECT_EQ(Calls().live, 256);

  table.CloseChannel(5);
  EXPECT_EQ(table.OpenChannel("LPT1", 0, 0), 256);
}

TEST_F(ChannelTableTest, AFailedOpenDestroysTheObjectAndLeavesNoEntry) {
  Script().failOpen = true;
  EXPECT_EQ(table.OpenChannel("COM2", 0, 0), -1);
  EXPECT_EQ(Calls().live, 0);
  EXPECT_EQ(table.ChannelCount(), 0u);
  EXPECT_TRUE(table.OpenKeys().empty());

  Script().failOpen = false;
  EXPECT_EQ(table.OpenChannel("COM2", 0, 0), 1);
}

TEST_F(ChannelTableTest, ClosingRemovesTheChannelAndItsKey) {
  ASSERT_EQ(table.OpenChannel("LPT1", 0, 0), 256);
  ASSERT_EQ(table.OpenChannel("COM2", 0, 0), 1);
  Script().closeResult = 0;  // the result is passed on; the entry goes anyway

  EXPECT_EQ(table.CloseChannel(256), 0);
  EXPECT_EQ(table.FindChannel(256), nullptr);
  EXPECT_THAT(table.OpenKeys(), ElementsAre("COM2_COM"));
  EXPECT_THAT(Calls().calls, Contains("Close 0"));
  EXPECT_THAT(Calls().calls, Contains("Destroy 0"));
  EXPECT_EQ(Calls().live, 1);

  Script().closeResult = 1;
  EXPECT_EQ(table.OpenChannel("LPT1", 0, 0), 256);
  EXPECT_EQ(table.CloseChannel(256), 1);
  EXPECT_EQ(table.CloseChannel(256), 0);  // stale now
  EXPECT_EQ(table.CloseChannel(-1), 0);
}

TEST_F(ChannelTableTest, UsbNamesNeedASelectedType) {
  EXPECT_EQ(table.OpenChannel("USB0", 0, 0), -1);
  EXPECT_THAT(Calls().calls, Not(Contains("Create USB type 0")));
  EXPECT_EQ(Calls().live, 0);
}

TEST_F(ChannelTableTest, SelectingATypeThatFindsDevicesDecidesTheUsbClass) {
  ASSERT_EQ(table.SelectUsbType(1), 2);
  EXPECT_EQ(table.UsbType(), 1);
  EXPECT_EQ(table.OpenChannel("USB1", 0, 0), 513);
  EXPECT_THAT(Calls().calls, Contains("Create USB type 1"));
  EXPECT_THAT(table.OpenKeys(), ElementsAre("USB1_UsbType1"));
  EXPECT_EQ(table.OpenChannel("USB1", 0, 0), -1);  // same key
}

TEST_F(ChannelTableTest, SelectingClosesEveryChannelWithoutCallingClose) {
  ASSERT_EQ(table.SelectUsbType(1), 2);
  ASSERT_EQ(table.OpenChannel("COM1", 0, 0), 0);
  ASSERT_EQ(table.OpenChannel("USB0", 0, 0), 512);
  Calls().calls.clear();

  FakeRegistrations::usbDevices = 0;
  EXPECT_EQ(table.SelectUsbType(5), 0);
  EXPECT_EQ(table.UsbType(), 0);
  EXPECT_EQ(table.FindChannel(0), nullptr);
  EXPECT_EQ(table.FindChannel(512), nullptr);
  EXPECT_EQ(Calls().live, 0);
  EXPECT_THAT(Calls().calls, ElementsAre("Destroy 0", "Destroy 0", "Count USB type 5"));
  EXPECT_EQ(table.OpenChannel("USB0", 0, 0), -1);
}

TEST_F(ChannelTableTest, TypeZeroClosesAllAndFindsNothing) {
  ASSERT_EQ(table.OpenChannel("COM3", 0, 0), 2);
  EXPECT_EQ(table.SelectUsbType(0), 0);
  EXPECT_EQ(table.ChannelCount(), 0u);
  EXPECT_EQ(table.UsbType(), 0);
}

TEST_F(ChannelTableTest, CountsAreTakenAsSixteenBits) {
  FakeRegistrations::usbDevices = 0x10000;  // low 16 bits 0: nothing selected
  EXPECT_EQ(table.SelectUsbType(3), 0);
  EXPECT_EQ(table.UsbType(), 0);
  FakeRegistrations::usbDevices = 0x10003;
  EXPECT_EQ(table.SelectUsbType(3), 3);
  EXPECT_EQ(table.UsbType(), 3);
}

TEST_F(ChannelTableTest, AKindWithoutARegisteredClassFailsCleanly) {
  const ChannelFactory previous = SetChannelFactory(ChannelKind::serial, nullptr);
  EXPECT_EQ(table.OpenChannel("COM1", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), 0u);
  EXPECT_EQ(PendingError(), 0u);
  SetChannelFactory(ChannelKind::serial, previous);
  EXPECT_EQ(table.OpenChannel("COM1", 0, 0), 0);
}

TEST_F(ChannelTableTest, AnOutOfMemoryFactoryFailsCleanly) {
  const ChannelFactory previous =
      SetChannelFactory(ChannelKind::parallel, []() -> CMiscComm* { throw std::bad_alloc(); });
  EXPECT_EQ(table.OpenChannel("LPT1", 0, 0), -1);
  SetChannelFactory(ChannelKind::parallel, previous);
}

TEST_F(ChannelTableTest, CloseAllDestroysInHandleOrder) {
  ASSERT_EQ(table.SelectUsbType(2), 2);
  ASSERT_EQ(table.OpenChannel("USB1", 0, 0), 513);
  ASSERT_EQ(table.OpenChannel("LPT2", 0, 0), 257);
  ASSERT_EQ(table.OpenChannel("COM9", 0, 0), 8);
  Calls().calls.clear();
  table.CloseAllChannels();
  EXPECT_THAT(Calls().calls, ElementsAre("Destroy 8", "Destroy 1", "Destroy 1"));
  EXPECT_TRUE(table.OpenKeys().empty());
  EXPECT_EQ(table.UsbType(), 0);
}

TEST_F(ChannelTableTest, TheLockIsReentrantAcrossOperations) {
  // A channel whose Close looks itself up again, as channel code may do
  // while the table holds its lock.
  struct SelfLookingChannel final : FakeChannel {
    SelfLookingChannel() : FakeChannel("COM") {}
    std::int32_t Close() override {
      return CChannelTable::Instance().FindChannel(channelNumber) == this ? 1 : 0;
    }
  };
  const ChannelFactory previous =
      SetChannelFactory(ChannelKind::serial, []() -> CMiscComm* { return new SelfLookingChannel; });
  ASSERT_EQ(table.OpenChannel("COM4", 0, 0), 3);
  EXPECT_EQ(table.CloseChannel(3), 1);
  SetChannelFactory(ChannelKind::serial, previous);
}

TEST_F(ChannelTableTest, UnknownUsbTypesHaveNoFactory) {
  const ChannelFactory anything = []() -> CMiscComm* { return new FakeChannel("USB"); };
  EXPECT_EQ(SetUsbChannelFactory(0, anything), nullptr);
  EXPECT_EQ(SetUsbChannelFactory(10, anything), nullptr);
  EXPECT_EQ(CreateChannel(ChannelKind::usb, 0), nullptr);
  EXPECT_EQ(CreateChannel(ChannelKind::usb, 10), nullptr);
}

}  // namespace
}  // namespace brevix::comm::test
