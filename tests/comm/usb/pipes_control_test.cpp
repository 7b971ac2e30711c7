// Device I/O control on the control pipes: the request as the driver sees
// it, the bounded wait, failures, and the PDIUSBD12 request block.
#include <gmock/gmock.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/tick.h"
#include "tests/comm/usb/usb_test_support.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::uint32_t kRewriteA = 0x8000200C;
constexpr std::uint32_t kRewriteB = 0x80002010;

class ControlPipeTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    device = AddDevices(1).front();
  }

  template <typename Pipe>
  std::unique_ptr<Pipe> OpenPipe(std::uint32_t pipeId) {
    auto pipe = std::make_unique<Pipe>();
    EXPECT_EQ(pipe->Bind(registrations[0].devicePath(), pipeId), 1);
    EXPECT_EQ(pipe->Open(), 1);
    return pipe;
  }

  std::shared_ptr<TestDevice> device;
};

TEST_F(ControlPipeTest, PassesTheRequestAndReportsTheBytesReturned) {
  device->Script({TestDevice::Count(3)});
  const auto pipe = OpenPipe<C_UsbControlPipe>(kControlPipeId);
  const std::uint8_t setup[8] = {0xC0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
  std::uint8_t reply[4] = {};
  std::uint32_t returned = 99;
  EXPECT_EQ(pipe->Control(usb::IOCTL_VENDOR_IN, const_cast<std::uint8_t*>(setup), 8, reply, 4,
                          &returned),
            1);
  EXPECT_EQ(returned, 3u);
  EXPECT_THAT(reply, ElementsAre(1, 1, 1, 0));

  ASSERT_EQ(device->Seen().size(), 1u);
  const auto request = device->Seen()[0];
  EXPECT_EQ(request->kind(), usb::RequestKind::control);
  EXPECT_EQ(request->pipe(), -1);  // the interface itself
  EXPECT_EQ(request->code(), usb::IOCTL_VENDOR_IN);
  EXPECT_THAT(request->input(), ElementsAreArray(setup));
  EXPECT_EQ(request->output().size(), 4u);
}

TEST_F(ControlPipeTest, FailsOnAClosedPipeWithoutTouchingTheCount) {
  const auto pipe = OpenPipe<C_UsbControlPipe>(kControlPipeId);
  pipe->Close();
  std::uint32_t returned = 99;
  EXPECT_EQ(pipe->Control(usb::IOCTL_VENDOR_IN, nullptr, 0, nullptr, 0, &returned), 0);
  EXPECT_EQ(returned, 99u);
  EXPECT_TRUE(device->Seen().empty());
}

TEST_F(ControlPipeTest, RequestRefusedAtOnceFails) {
  device->Script({TestDevice::Fail(usb::ERROR_GEN_FAILURE)});
  const auto pipe = OpenPipe<C_UsbControlPipe>(kControlPipeId);
  std::uint32_t returned = 99;
  EXPECT_EQ(pipe->Control(usb::IOCTL_VENDOR_OUT, nullptr, 0, nullptr, 0, &returned), 0);
  EXPECT_EQ(returned, 0u);
}

// A request that the driver leaves pending and then fails (a stall) must
// not pass for a successful one with 0 bytes.
TEST_F(ControlPipeTest, RequestThatFailsLaterFails) {
  platform::VirtualClock clock;  // shows when the caller waits
  platform::ScopedProcessClock scope(clock);
  device->Script({TestDevice::Pending()});
  const auto pipe = OpenPipe<C_UsbControlPipe>(kControlPipeId);
  std::uint8_t reply[4] = {};
  std::uint32_t returned = 99;
  std::int32_t result = -1;
  std::thread caller([&] {
    result = pipe->Control(usb::IOCTL_VENDOR_IN, nullptr, 0, reply, 4, &returned);
  });
  ASSERT_TRUE(device->WaitForRequests(1));
  ASSERT_TRUE(clock.waitForParked(1));
  device->Seen()[0]->complete(0, usb::ERROR_GEN_FAILURE);
  caller.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(returned, 0u);
}

TEST_F(ControlPipeTest, RequestPendingForFiveSecondsFailsAndIsCancelled) {
  platform::VirtualClock clock;
  platform::ScopedProcessClock scope(clock);
  device->Script({TestDevice::Pending()});
  const auto pipe = OpenPipe<C_UsbControlPipe>(kControlPipeId);
  std::uint8_t reply[4] = {};
  std::uint32_t returned = 99;
  std::int32_t result = -1;
  std::thread caller([&] {
    result = pipe->Control(usb::IOCTL_VENDOR_IN, nullptr, 0, reply, 4, &returned);
  });
  ASSERT_TRUE(device->WaitForRequests(1));
  ASSERT_TRUE(clock.waitForParked(1));
  clock.advance(C_UsbControlPipe::kControlWaitMs - 1);
  ASSERT_TRUE(clock.waitForParked(1));  // one tick short: still waiting
  EXPECT_FALSE(device->Seen()[0]->ended());
  clock.advance(1);
  caller.join();

  EXPECT_EQ(result, 0);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(ErrorOf(*device->Seen()[0]), usb::ERROR_OPERATION_ABORTED);
  // The pipe stays usable.
  EXPECT_EQ(pipe->Control(usb::IOCTL_VENDOR_IN, nullptr, 0, reply, 4, &returned), 1);
}

// Setup packet C0 05 3412 0200 0400, then four data bytes.
std::vector<std::uint8_t> PacketWithData() {
  return {0xC0, 0x05, 0x34, 0x12, 0x02, 0x00, 0x04, 0x00, 'd', 'a', 't', 'a'};
}

class Pdiusbd12RewriteTest : public ControlPipeTest,
                             public ::testing::WithParamInterface<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Codes, Pdiusbd12RewriteTest, ::testing::Values(kRewriteA, kRewriteB));

TEST_P(Pdiusbd12RewriteTest, SendsTheBlockInsteadOfThePacket) {
  const auto pipe = OpenPipe<C_UsbControlPDIUSBD12Pipe>(kPdiusbd12ControlPipeId);
  std::vector<std::uint8_t> input = PacketWithData();
  std::string dataSeenByDriver;
  device->onSubmit = [&](usb::Request& request) {
    const void* data = nullptr;
    std::memcpy(&data, request.input().data() + 8, sizeof data);
    dataSeenByDriver.assign(static_cast<const char*>(data), 4);
  };
  std::uint8_t reply[16] = {};
  std::uint32_t returned = 99;
  EXPECT_EQ(pipe->Control(GetParam(), input.data(), static_cast<std::uint32_t>(input.size()),
                          reply, sizeof reply, &returned),
            1);

  ASSERT_EQ(device->Seen().size(), 1u);
  const auto request = device->Seen()[0];
  EXPECT_EQ(request->code(), GetParam());
  EXPECT_EQ(request->output().size(), 0u);  // the caller's output is not passed
  const auto block = request->input();
  ASSERT_EQ(block.size(), 16 + sizeof(void*) - 4);
  EXPECT_THAT(block.first(8), ElementsAre(0x34, 0x12, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00));
  std::uintptr_t address = 0;
  std::memcpy(&address, block.data() + 8, sizeof address);
  EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(input.data() + 8));
  EXPECT_THAT(block.last(4), ElementsAre(0x02, 0x00, 0x00, 0x00));
  EXPECT_EQ(dataSeenByDriver, "data");
  EXPECT_EQ(returned, 0u);
}

TEST_P(Pdiusbd12RewriteTest, RefusesAnInputShorterThanASetupPacket) {
  const auto pipe = OpenPipe<C_UsbControlPDIUSBD12Pipe>(kPdiusbd12ControlPipeId);
  std::vector<std::uint8_t> input = PacketWithData();
  std::uint32_t returned = 99;
  EXPECT_EQ(pipe->Control(GetParam(), input.data(), 7, nullptr, 0, &returned), 0);
  EXPECT_EQ(pipe->Control(GetParam(), nullptr, 0, nullptr, 0, &returned), 0);
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(device->Seen().empty());
}

TEST_F(ControlPipeTest, OtherCodesAndTheOtherControlPipeAreNotRewritten) {
  const auto pdiusbd12 = OpenPipe<C_UsbControlPDIUSBD12Pipe>(kPdiusbd12ControlPipeId);
  const auto plain = OpenPipe<C_UsbControlPipe>(kControlPipeId);
  std::vector<std::uint8_t> input = PacketWithData();
  std::uint8_t reply[16] = {};
  std::uint32_t returned = 0;
  const auto size = static_cast<std::uint32_t>(input.size());
  EXPECT_EQ(pdiusbd12->Control(usb::IOCTL_VENDOR_IN, input.data(), size, reply, 16, &returned), 1);
  EXPECT_EQ(plain->Control(kRewriteA, input.data(), size, reply, 16, &returned), 1);

  ASSERT_EQ(device->Seen().size(), 2u);
  for (const auto& request : device->Seen()) {
    EXPECT_THAT(request->input(), ElementsAreArray(input));
    EXPECT_EQ(request->output().size(), 16u);
  }
}

}  // namespace
}  // namespace brevix::comm::test
