// Firmware download, ISP requests and the receive range of the USB ICE
// channel through the exports.
#include <gmock/gmock.h>

#include <array>
#include <ostream>

#include "devices/sim/usb/sim_usb_ice_device.h"
#include "tests/comm/ice/ice_fixture.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class IceFirmwareTest : public SimDeviceTest {
 protected:
  void SetUp() override {
    SimDeviceTest::SetUp();
    OpenAs(kUsbTypeIce, ice);
    ice->ClearEvents();
  }

  std::shared_ptr<sim::SimUsbIceDevice> ice = std::make_shared<sim::SimUsbIceDevice>();
};

struct BlockSeen {
  std::uint16_t address;
  std::uint16_t length;
  friend bool operator==(const BlockSeen&, const BlockSeen&) = default;
};

void PrintTo(const BlockSeen& b, std::ostream* out) {
  *out << "{0x" << std::hex << b.address << ", " << std::dec << b.length << "}";
}

// The firmware requests in order: each header with the bulk data after it,
// the pause, then the checksum request.
std::vector<BlockSeen> CheckBlockSequence(const std::vector<SimUsbEvent>& events) {
  std::vector<BlockSeen> blocks;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const SimUsbEvent& header = events[i];
    if (header.kind != SimUsbEvent::Kind::vendorOut || header.setup.bRequest != 0x11) continue;
    EXPECT_EQ(header.setup.bmRequestType, 0x40);
    EXPECT_EQ(header.setup.wLength, 0);
    blocks.push_back({header.setup.wValue, header.setup.wIndex});
    if (i + 2 >= events.size()) {
      ADD_FAILURE() << "block without data or checksum";
      break;
    }
    const SimUsbEvent& data = events[i + 1];
    const SimUsbEvent& checksum = events[i + 2];
    EXPECT_EQ(data.kind, SimUsbEvent::Kind::bulkOut);
    EXPECT_EQ(data.requested, header.setup.wIndex + (header.setup.wIndex & 1u));
    EXPECT_EQ(checksum.setup, (usb::SetupPacket{0xC0, 0x12, 0, 0, 2}));
    EXPECT_GE(checksum.tick - data.tick, 150u) << "the device gets its pause";
  }
  return blocks;
}

TEST_F(IceFirmwareTest, DownloadWritesBlocksAtAdvancingAddresses) {
  ClockPump pump(clock, 50);
  const std::vector<std::uint8_t> image = Pattern(2500);
  EXPECT_EQ(MISCDownloadFw(kUsb0, 0x0100, image.data(), 2500), 1);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_THAT(
      CheckBlockSequence(ice->Events()),
      ElementsAre(BlockSeen{0x0100, 1024}, BlockSeen{0x0500, 1024}, BlockSeen{0x0900, 452}));
  const std::vector<std::uint8_t> memory = ice->FirmwareMemory();
  EXPECT_THAT(std::vector<std::uint8_t>(memory.begin() + 0x100, memory.begin() + 0x100 + 2500),
              ElementsAreArray(image));
}

TEST_F(IceFirmwareTest, ChecksumMismatchStopsTheDownload) {
  ClockPump pump(clock, 50);
  ice->SetWrongChecksumBlock(2);
  const std::vector<std::uint8_t> image = Pattern(2500);
  EXPECT_EQ(MISCDownloadFw(kUsb0, 0x0100, image.data(), 2500), 0);
  EXPECT_THAT(CheckBlockSequence(ice->Events()),
              ElementsAre(BlockSeen{0x0100, 1024}, BlockSeen{0x0500, 1024}));
  EXPECT_EQ(ice->RequestCodes().back(), 0x12);
}

TEST_F(IceFirmwareTest, OddBlockIsPaddedAndSummedOverItsOwnBytes) {
  ClockPump pump(clock, 50);
  const std::uint8_t image[3] = {0xFF, 0xFF, 0x03};  // sum wraps: 0x0201
  EXPECT_EQ(MISCDownloadFw(kUsb0, 0xFFFF, image, 3), 1);
  const auto blocks = ice->FirmwareBlocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].address, 0xFFFF);
  EXPECT_THAT(blocks[0].data, ElementsAre(0xFF, 0xFF, 0x03, 0x00));
}

TEST_F(IceFirmwareTest, AddressBeyond16BitsIsRefusedWithoutARequest) {
  const std::uint8_t image[4] = {};
  EXPECT_EQ(MISCDownloadFw(kUsb0, 0x10000, image, 4), 0);
  EXPECT_THAT(ice->Events(), IsEmpty());
}

TEST_F(IceFirmwareTest, EmptyDownloadSucceedsWithoutBlocks) {
  EXPECT_EQ(MISCDownloadFw(kUsb0, 0x0100, nullptr, 0), 1);
  EXPECT_THAT(ice->Events(), IsEmpty());
}

struct RangeCase {
  const char* label;
  std::uint32_t range;
  std::vector<std::uint8_t> codes;  // requests sent
  std::uint16_t value;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.label; }

class IceRecRangeTest : public IceFirmwareTest, public ::testing::WithParamInterface<RangeCase> {};

INSTANTIATE_TEST_SUITE_P(Ranges, IceRecRangeTest,
                         ::testing::Values(RangeCase{"Seven", 7, {}, 0},
                                           RangeCase{"Two", 2, {0x03}, 2},
                                           RangeCase{"Four", 4, {0x03}, 4},
                                           RangeCase{"Five", 5, {}, 0},
                                           // Taken as 16 bits.
                                           RangeCase{"TwoAbove16Bits", 0x10002, {0x03}, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(IceRecRangeTest, SendsRangesUpToFourOnly) {
  EXPECT_EQ(MISCSetRecRange(kUsb0, GetParam().range), 1);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_THAT(ice->RequestCodes(), ElementsAreArray(GetParam().codes));
  if (!GetParam().codes.empty()) {
    EXPECT_EQ(ice->Events().front().setup, (usb::SetupPacket{0x40, 0x03, GetParam().value, 0, 0}));
    EXPECT_EQ(ice->RecRange(), GetParam().value);
  }
}

TEST_F(IceFirmwareTest, RefusedRecRangeReportsAWriteError) {
  ice->Stall(0x03);
  EXPECT_EQ(MISCSetRecRange(kUsb0, 1), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
}

TEST_F(IceFirmwareTest, EnterIspModeNeedsRoomForTheReply) {
  ClockPump pump(clock, 50);
  std::array<std::uint8_t, 16> reply{};
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(0xA0 + i);
  ice->SetIspReply(reply);
  std::array<std::uint8_t, 16> buffer{};
  std::uint32_t returned = 0;

  EXPECT_EQ(MISCEnterIspMode(kUsb0, buffer.data(), 15, &returned), 0);
  EXPECT_THAT(ice->Events(), IsEmpty());

  EXPECT_EQ(MISCEnterIspMode(kUsb0, buffer.data(), 16, &returned), 1);
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(buffer, reply);
  EXPECT_TRUE(ice->InIsp());
  EXPECT_EQ(ice->Events().front().setup, (usb::SetupPacket{0xC0, 0x10, 0, 0, 16}));
}

struct StatusCase {
  const char* label;
  std::uint8_t status;
  std::int32_t result;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.label; }

class IceStatusTest : public IceFirmwareTest, public ::testing::WithParamInterface<StatusCase> {};

INSTANTIATE_TEST_SUITE_P(Statuses, IceStatusTest,
                         ::testing::Values(StatusCase{"Done", 0, 1}, StatusCase{"Busy", 1, 0},
                                           StatusCase{"Failed", 0x80, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(IceStatusTest, EraseAndLeaveSucceedOnlyOnStatusZero) {
  ice->SetEraseStatus(GetParam().status);
  ice->SetLeaveStatus(GetParam().status);
  EXPECT_EQ(MISCEraseFw(kUsb0), GetParam().result);
  EXPECT_EQ(MISCLeaveIspMode(kUsb0), GetParam().result);
  EXPECT_THAT(ice->RequestCodes(), ElementsAre(0x13, 0x15));
}

TEST_F(IceFirmwareTest, BlankCheckReportsTheDevicesByte) {
  std::uint32_t status = 7;
  EXPECT_EQ(MISCBlankCheckFw(kUsb0, &status), 1);
  EXPECT_EQ(status, 1u);  // erased memory
  ice->SetBlankByte(0);
  EXPECT_EQ(MISCBlankCheckFw(kUsb0, &status), 1);
  EXPECT_EQ(status, 0u);
  ice->Stall(0x14);
  EXPECT_EQ(MISCBlankCheckFw(kUsb0, &status), 0);
  EXPECT_EQ(status, 2u);
}

TEST_F(IceFirmwareTest, FirmwareRequestsOnAClosedChannelFail) {
  ASSERT_EQ(MISCTerminate(kUsb0), 1);
  CChannelTable::Instance().FindChannel(kUsb0)->Close();
  ice->ClearEvents();
  std::uint32_t status = 7;
  const std::uint8_t image[2] = {};
  EXPECT_EQ(MISCDownloadFw(kUsb0, 0, image, 2), 0);
  EXPECT_EQ(MISCEraseFw(kUsb0), 0);
  EXPECT_EQ(MISCBlankCheckFw(kUsb0, &status), 0);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(MISCSetRecRange(kUsb0, 2), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
  EXPECT_THAT(ice->Events(), IsEmpty());
}

}  // namespace
}  // namespace brevix::comm::test
