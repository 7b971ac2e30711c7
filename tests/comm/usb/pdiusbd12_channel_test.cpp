// The PDIUSBD12 channel through the exports, over a simulated board: data
// in blocks through EasyUSB on endpoints 2 and 3, device I/O control on the
// PDIUSBD12 control pipe.
#include <gmock/gmock.h>

#include <numeric>

#include "comm/usb/usb_pdiusbd12.h"
#include "devices/sim/usb_pdiusbd12/sim_pdiusbd12_device.h"
#include "tests/comm/usb/gusb_test_support.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using sim::SimAnswer;
using sim::SimPdiusbd12Device;
using sim::SimUsbRequest;

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  return bytes;
}

class Pdiusbd12ChannelTest : public GusbTest {
 protected:
  void SetUp() override {
    GusbTest::SetUp();
    board = AddDevice<SimPdiusbd12Device>(kUsbTypePdiusbd12);
    ASSERT_EQ(MISCUsbEnum(kUsbTypePdiusbd12), 1u);
    ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);
  }

  // The bulk requests: endpoint and size, in order.
  std::vector<std::pair<int, std::uint32_t>> Blocks(platform::usb::RequestKind kind) const {
    std::vector<std::pair<int, std::uint32_t>> blocks;
    for (const SimUsbRequest& request : board->Requests()) {
      if (request.kind != kind) continue;
      const auto size = kind == usb::RequestKind::bulkIn
                            ? request.outputSize
                            : static_cast<std::uint32_t>(request.input.size());
      blocks.emplace_back(request.pipe, size);
    }
    return blocks;
  }

  std::shared_ptr<SimPdiusbd12Device> board;
};

TEST_F(Pdiusbd12ChannelTest, WritesGoToEndpoint3AndReadsComeFromEndpoint2InBlocksOf64) {
  const std::vector<std::uint8_t> data = Counting(100);
  EXPECT_EQ(MISCWriteComm(kFirstUsbHandle, data.data(), 100, 0), 100u);
  EXPECT_THAT(Blocks(usb::RequestKind::bulkOut),
              ElementsAre(std::pair(3, 64u), std::pair(3, 36u)));

  std::vector<std::uint8_t> back(100);
  EXPECT_EQ(MISCReadComm(kFirstUsbHandle, back.data(), 100), 100u);
  EXPECT_THAT(Blocks(usb::RequestKind::bulkIn),
              ElementsAre(std::pair(2, 64u), std::pair(2, 36u)));
  EXPECT_EQ(back, data);
  EXPECT_EQ(PendingError(), 0u);
}

TEST_F(Pdiusbd12ChannelTest, AShortBlockLeavesMoreToRead) {
  board->Feed(Counting(130));
  board->Script({SimAnswer::Limit(10)});
  std::vector<std::uint8_t> back(130);
  EXPECT_EQ(MISCReadComm(kFirstUsbHandle, back.data(), 130), 130u);
  EXPECT_THAT(Blocks(usb::RequestKind::bulkIn),
              ElementsAre(std::pair(2, 64u), std::pair(2, 64u), std::pair(2, 56u)));
  EXPECT_EQ(back, Counting(130));
}

TEST_F(Pdiusbd12ChannelTest, AShortLastBlockReturnsTheBytesThatCame) {
  // 4 bytes waiting, 10 asked: one block of 10, and the 4 are the result.
  board->Feed(Counting(4));
  std::vector<std::uint8_t> back(10, 0);
  EXPECT_EQ(MISCReadComm(kFirstUsbHandle, back.data(), 10), 4u);
  EXPECT_THAT(Blocks(usb::RequestKind::bulkIn), ElementsAre(std::pair(2, 10u)));
  EXPECT_THAT(std::vector(back.begin(), back.begin() + 4), ElementsAreArray(Counting(4)));

  // After full blocks the short last one adds to their total.
  board->Feed(Counting(100));
  std::vector<std::uint8_t> more(120, 0);
  EXPECT_EQ(MISCReadComm(kFirstUsbHandle, more.data(), 120), 100u);
  EXPECT_EQ(std::vector(more.begin(), more.begin() + 100), Counting(100));
  EXPECT_EQ(PendingError(), 0u);
}

TEST_F(Pdiusbd12ChannelTest, AFailingEasyUsbCallFailsTheTransferWithoutAnError) {
  board->Feed(Counting(100));
  board->Script({SimAnswer::Limit(64), SimAnswer::Fail(usb::ERROR_GEN_FAILURE)});
  std::vector<std::uint8_t> back(100);
  EXPECT_EQ(MISCReadComm(kFirstUsbHandle, back.data(), 100), 0xFFFFFFFFu);

  board->Script({SimAnswer::Fail(usb::ERROR_GEN_FAILURE)});
  EXPECT_EQ(MISCWriteComm(kFirstUsbHandle, back.data(), 10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_TRUE(prompter.boxes().empty());
}

TEST_F(Pdiusbd12ChannelTest, AnEmptyPacketFailsARead) {
  std::uint8_t back[8];
  EXPECT_EQ(MISCReadComm(kFirstUsbHandle, back, sizeof back), 0xFFFFFFFFu);
  EXPECT_THAT(Blocks(usb::RequestKind::bulkIn), ElementsAre(std::pair(2, 8u)));
}

TEST_F(Pdiusbd12ChannelTest, DeviceIoControlSendsTheDriverBlockOnTheControlPipe) {
  std::uint8_t input[12] = {0x40, 0x05, 0x34, 0x12, 0x02, 0x00, 0x04, 0x00, 9, 8, 7, 6};
  std::uint32_t returned = 9;
  EXPECT_EQ(MISCDevIoCtrl(kFirstUsbHandle, 0x8000200C, input, sizeof input, nullptr, 0,
                          &returned, nullptr),
            1);
  const auto commands = board->Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].code, 0x8000200Cu);
  EXPECT_EQ(commands[0].value, 0x1234u);
  EXPECT_EQ(commands[0].fixed, 6u);
  EXPECT_EQ(commands[0].data, reinterpret_cast<std::uintptr_t>(input + 8));
  EXPECT_EQ(commands[0].index, 2u);
  EXPECT_EQ(board->Requests().front().pipe, -1);

  // Other codes pass through unchanged; this board knows none of them.
  EXPECT_EQ(MISCDevIoCtrl(kFirstUsbHandle, usb::IOCTL_VENDOR_IN, input, 8, input, 4, &returned,
                          nullptr),
            0);
  EXPECT_EQ(LastErrorId(), ErrorId(411));
}

TEST_F(Pdiusbd12ChannelTest, InterfaceHandleIsTheControlPipesAndCloseSucceeds) {
  EXPECT_NE(MISCGetDevIfWinHandle(kFirstUsbHandle), -1);
  EXPECT_EQ(MISCTerminate(kFirstUsbHandle), 1);
  EXPECT_EQ(MISCCloseComm(kFirstUsbHandle), 1);
  EXPECT_EQ(PendingError(), 0u);
}

TEST_F(Pdiusbd12ChannelTest, OpenNeedsTheDataPipesToo) {
  // A board without endpoint 3.
  class NoWritePipe final : public SimPdiusbd12Device {
   public:
    bool acceptOpen(int pipe) override { return pipe != kWriteEndpoint; }
  };
  ASSERT_EQ(MISCCloseComm(kFirstUsbHandle), 1);
  usbDevices.clear();
  AddDevice<NoWritePipe>(kUsbTypePdiusbd12);
  ASSERT_EQ(MISCUsbEnum(kUsbTypePdiusbd12), 1u);
  EXPECT_EQ(MISCOpenComm("USB0", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(406));
}

TEST_F(Pdiusbd12ChannelTest, NothingMovesForAnEmptyRequest) {
  std::uint8_t buffer[1] = {};
  EXPECT_EQ(MISCReadComm(kFirstUsbHandle, buffer, 0), 0u);
  EXPECT_EQ(MISCWriteComm(kFirstUsbHandle, buffer, 0, 0), 0u);
  EXPECT_TRUE(board->Requests().empty());
}

}  // namespace
}  // namespace brevix::comm::test
