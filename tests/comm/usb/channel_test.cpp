// The USB channel base through the exports: names, open failures, close,
// terminate, device I/O control, the interface handle and the parent walk.
#include <gmock/gmock.h>

#include <cctype>
#include <ostream>

#include "comm/misc_comm_api.h"
#include "tests/comm/usb/usb_test_support.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;

class UsbChannelTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    hub = platform::virtualDeviceTree().add("usbb-channel-hub");
    devices = AddDevices(3, kTestType, hub);
    ASSERT_EQ(MISCUsbEnum(kTestType), 3u);
  }

  TestUsbChannel* Channel(std::int32_t handle) {
    return dynamic_cast<TestUsbChannel*>(CChannelTable::Instance().FindChannel(handle));
  }

  platform::DevInst hub = 0;
  std::vector<std::shared_ptr<TestDevice>> devices;
};

struct NameCase {
  const char* name;
  std::int32_t handle;  // -1: refused with error 410
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class ChannelNameTest : public UsbChannelTest, public ::testing::WithParamInterface<NameCase> {};

INSTANTIATE_TEST_SUITE_P(
    Names, ChannelNameTest,
    ::testing::Values(NameCase{"usb0", 512}, NameCase{"USB0", 512}, NameCase{"uSb2", 514},
                      NameCase{"USB002", 514}, NameCase{"USB0A", -1}, NameCase{"USBX", -1},
                      NameCase{"USB3", -1}, NameCase{"USB-1", -1},
                      // Beyond 6 characters the form is not checked: the
                      // leading digits still pick the device.
                      NameCase{"USB1XYZ", 513}, NameCase{"USB0000001", 513},
                      NameCase{"USBXYZW", 512}, NameCase{"USB99999999999", -1}),
    [](const auto& info) {
      std::string label = info.param.name;
      for (char& c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return label;
    });

TEST_P(ChannelNameTest, OpensTheDeviceTheNameSelects) {
  const NameCase& c = GetParam();
  EXPECT_EQ(MISCOpenComm(c.name, 0, 0), c.handle);
  if (c.handle < 0) {
    EXPECT_EQ(LastErrorId(), ErrorId(410));
    EXPECT_EQ(LastErrorText(), "Illegal channel name");
    EXPECT_EQ(CChannelTable::Instance().ChannelCount(), 0u);
  } else {
    EXPECT_EQ(LibraryState().pendingError, 0u);
    TestUsbChannel* channel = Channel(c.handle);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->BoundDevice(), List().Get(c.handle - 512));
    EXPECT_EQ(channel->IsOpen(), 1);
  }
}

TEST_F(UsbChannelTest, OpenFailsWhenAPipeDoesNotOpen) {
  devices[1]->RefusePipe(1);  // the bulk write pipe
  EXPECT_EQ(MISCOpenComm("USB1", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(406));
  EXPECT_EQ(LastErrorText(), "Open USB1 fail!");
  EXPECT_FALSE(prompter.boxes().empty());  // the export showed it
  EXPECT_EQ(CChannelTable::Instance().ChannelCount(), 0u);
  EXPECT_EQ(MISCOpenComm("USB0", 0, 0), 512);  // the others still open
}

TEST_F(UsbChannelTest, ReopeningDoesNotGrowTheDevicesPipeList) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(MISCOpenComm("USB0", 0, 0), 512);
    ASSERT_EQ(MISCCloseComm(512), 1);
  }
  EXPECT_THAT(List().Get(0)->PipeIds(), ElementsAre(0u, 0x20u, 0x21u));
}

struct CloseCase {
  const char* label;
  std::int32_t stopResult;
  std::int32_t closeResult;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.label; }

class ChannelCloseTest : public UsbChannelTest,
                         public ::testing::WithParamInterface<CloseCase> {};

INSTANTIATE_TEST_SUITE_P(Stops, ChannelCloseTest,
                         ::testing::Values(CloseCase{"StopSucceeds", 1, 1},
                                           CloseCase{"StopFails", 0, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(ChannelCloseTest, ClosesAndReleasesTheDeviceEitherWay) {
  ASSERT_EQ(MISCOpenComm("USB2", 0, 0), 514);
  CUsbComm* device = List().Get(2);
  ASSERT_EQ(device->IsOpen(), 1);
  TestUsbChannel::stopResult = GetParam().stopResult;

  EXPECT_EQ(MISCCloseComm(514), GetParam().closeResult);
  EXPECT_EQ(TestUsbChannel::stopCalls, 1);
  EXPECT_EQ(device->IsOpen(), 0);
  EXPECT_EQ(device->Handle(), usb::INVALID_HANDLE_VALUE);
  if (GetParam().closeResult == 0) {
    EXPECT_EQ(LastErrorId(), ErrorId(407));
    EXPECT_EQ(LastErrorText(), "Close USB2 fail!");
  } else {
    EXPECT_EQ(LibraryState().pendingError, 0u);
  }
  EXPECT_EQ(MISCGetDevIfWinHandle(514), -1);
  EXPECT_EQ(MISCOpenComm("USB2", 0, 0), 514);  // free again
}

TEST_F(UsbChannelTest, CloseOfAChannelThatIsNotOpenFails) {
  TestUsbChannel channel;
  EXPECT_EQ(channel.Close(), 0);
  EXPECT_EQ(TestUsbChannel::stopCalls, 0);
  EXPECT_EQ(LastErrorId(), ErrorId(407));
  EXPECT_EQ(LastErrorText(), "Close USB-1 fail!");
}

TEST_F(UsbChannelTest, TerminateAnswersStopDeviceAndKeepsTheDeviceOpen) {
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), 512);
  EXPECT_EQ(MISCTerminate(512), 1);
  EXPECT_EQ(LibraryState().pendingError, 0u);

  TestUsbChannel::stopResult = 0;
  EXPECT_EQ(MISCTerminate(512), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(400));
  EXPECT_EQ(LastErrorText(), "Communication : terminate connection error!");
  EXPECT_EQ(TestUsbChannel::stopCalls, 2);
  EXPECT_EQ(List().Get(0)->IsOpen(), 1);
}

TEST_F(UsbChannelTest, DevIoCtrlGoesToTheControlPipe) {
  ASSERT_EQ(MISCOpenComm("USB1", 0, 0), 513);
  devices[1]->Script({TestDevice::Count(2)});
  std::uint8_t setup[8] = {0xC0, 0x02, 0, 0, 0, 0, 2, 0};
  std::uint8_t reply[2] = {};
  std::uint32_t returned = 0;
  EXPECT_EQ(MISCDevIoCtrl(513, usb::IOCTL_VENDOR_IN, setup, 8, reply, 2, &returned, nullptr), 1);
  EXPECT_EQ(returned, 2u);
  ASSERT_EQ(devices[1]->Seen().size(), 1u);
  EXPECT_EQ(devices[1]->Seen()[0]->pipe(), -1);
  EXPECT_EQ(devices[1]->Seen()[0]->code(), usb::IOCTL_VENDOR_IN);
}

TEST_F(UsbChannelTest, FailedDevIoCtrlReportsTheChannel) {
  ASSERT_EQ(MISCOpenComm("USB1", 0, 0), 513);
  devices[1]->Script({TestDevice::Fail(usb::ERROR_GEN_FAILURE)});
  std::uint32_t returned = 9;
  EXPECT_EQ(MISCDevIoCtrl(513, usb::IOCTL_VENDOR_OUT, nullptr, 0, nullptr, 0, &returned, nullptr),
            0);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(411));
  EXPECT_EQ(LastErrorText(), "Device Io Control fail!");

  TestUsbChannel closed;
  TOVRELSetLastError(0, 0, nullptr, 0);
  EXPECT_EQ(closed.DevIoCtrl(usb::IOCTL_VENDOR_OUT, nullptr, 0, nullptr, 0, &returned, nullptr),
            0);
  EXPECT_EQ(LastErrorId(), ErrorId(411));
}

TEST_F(UsbChannelTest, InterfaceHandleIsTheControlPipes) {
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), 512);
  const std::intptr_t handle = MISCGetDevIfWinHandle(512);
  EXPECT_NE(handle, -1);
  EXPECT_EQ(handle, List().Get(0)->Pipe(kControlPipeId)->GetHandle());
  TestUsbChannel closed;
  EXPECT_EQ(closed.GetDevIfWinHandle(), -1);
}

TEST_F(UsbChannelTest, ParentWalkStartsAtTheDevice) {
  ASSERT_EQ(MISCOpenComm("USB1", 0, 0), 513);
  std::uint32_t out = 0;
  EXPECT_EQ(MISCUsbGetParentDevInst(513, 0, &out), 1);
  EXPECT_EQ(out, registrations[1].devInst());
  EXPECT_EQ(MISCUsbGetParentDevInst(513, 1, &out), 1);
  EXPECT_EQ(out, hub);
  out = 12345;
  EXPECT_EQ(MISCUsbGetParentDevInst(513, 2, &out), 0);  // past the root
  EXPECT_EQ(out, 12345u);

  TestUsbChannel closed;
  EXPECT_EQ(closed.UsbGetParentDevInst(0, &out), 0);
}

}  // namespace
}  // namespace brevix::comm::test
