// The HID-handle channel: it opens the interface and hands out its handle,
// on which the caller talks to the device itself.
#include <gmock/gmock.h>

#include <array>

#include "devices/sim/usb_pdiusbd12/sim_generic_usb_device.h"
#include "tests/comm/usb/gusb_test_support.h"
#include "platform/sync.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;
using sim::SimGenericUsbDevice;

// Opens a HID-type channel on a simulated device and checks how far the channel itself goes. SetUp
// registers the device, enumerates and opens, in that order, so a test body starts with an open
// channel at kFirstUsbHandle. The tests compare two routes to the device: transfers through the
// channel leave the device's request log empty, while a request sent by AskDevice on the handle
// from MISCGetDevIfWinHandle arrives there.
class HidChannelTest : public GusbTest {
 protected:
  void SetUp() override {
    GusbTest::SetUp();
    device = AddDevice<SimGenericUsbDevice>(kUsbTypeHid);
    ASSERT_EQ(MISCUsbEnum(kUsbTypeHid), 1u);
    ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);
  }

  // A vendor IN request of 3 bytes from offset 0, sent on `handle` directly.
  static std::uint32_t AskDevice(usb::Handle handle, std::array<std::uint8_t, 3>& reply) {
    // The last two bytes are the length in little-endian order, 0x0003, and must agree with the 3
    // bytes of reply.
    const std::array<std::uint8_t, 8> setup = {0xC0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00};
    usb::Overlapped overlapped;
    const std::uint32_t started = usb::deviceIoControl(handle, usb::IOCTL_VENDOR_IN, setup.data(),
                                                       8, reply.data(), 3, overlapped);
    // A pending request is not a failure, so only other codes return early and getOverlappedResult
    // supplies the final status.
    if (started != usb::ERROR_SUCCESS && started != usb::ERROR_IO_PENDING) return started;
    std::uint32_t count = 0;
    return usb::getOverlappedResult(overlapped, count, 5000);
  }

  std::shared_ptr<SimGenericUsbDevice> device;
};

TEST_F(HidChannelTest, HandsOutTheInterfaceHandleForTheCallersOwnRequests) {
  device->SetMemory(0, std::vector<std::uint8_t>{0x11, 0x22, 0x33});
  const std::intptr_t handle = MISCGetDevIfWinHandle(kFirstUsbHandle);
  ASSERT_NE(handle, -1);
  std::array<std::uint8_t, 3> reply{};
  EXPECT_EQ(AskDevice(handle, reply), usb::ERROR_SUCCESS);
  EXPECT_THAT(reply, ElementsAre(0x11, 0x22, 0x33));
  ASSERT_EQ(device->Requests().size(), 1u);
  EXPECT_EQ(device->Requests()[0].pipe, -1);
}

TEST_F(HidChannelTest, ChannelTransfersAndDeviceIoControlDoNothingAndReportNothing) {
  std::uint8_t buffer[32] = {};
  EXPECT_EQ(MISCReadComm(kFirstUsbHandle, buffer, sizeof buffer), 0u);
  EXPECT_EQ(MISCWriteComm(kFirstUsbHandle, buffer, sizeof buffer, 0), 0u);
  // Starts at a non-zero value so that the 0 expected below proves the call wrote it.
  std::uint32_t returned = 77;
  EXPECT_EQ(MISCDevIoCtrl(kFirstUsbHandle, usb::IOCTL_VENDOR_IN, buffer, 8, buffer, 8, &returned,
                          nullptr),
            0);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_TRUE(prompter.boxes().empty());
  EXPECT_TRUE(device->Requests().empty());
}

TEST_F(HidChannelTest, TerminateReportsFailure) {
  EXPECT_EQ(MISCTerminate(kFirstUsbHandle), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(400));
  // The interface stays open.
  EXPECT_NE(MISCGetDevIfWinHandle(kFirstUsbHandle), -1);
}

TEST_F(HidChannelTest, CloseReportsFailureAlthoughTheHandleIsClosed) {
  // Fetched before the close, because AskDevice needs the old value afterwards to show that it no
  // longer works.
  const std::intptr_t handle = MISCGetDevIfWinHandle(kFirstUsbHandle);
  EXPECT_EQ(MISCCloseComm(kFirstUsbHandle), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(407));
  EXPECT_EQ(LastErrorText(), "Close USB0 fail!");
  std::array<std::uint8_t, 3> reply{};
  EXPECT_EQ(AskDevice(handle, reply), usb::ERROR_INVALID_HANDLE);
  EXPECT_TRUE(device->Requests().empty());
}

}  // namespace
}  // namespace brevix::comm::test
