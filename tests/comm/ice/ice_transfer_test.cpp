// Announced reads and writes of the USB ICE channel through the exports.
#include <gmock/gmock.h>

#include "devices/sim/usb/sim_usb_ice_device.h"
#include "tests/comm/ice/ice_fixture.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Drives reads and writes of a simulated USB ICE device through the exported calls and checks both
// what the caller gets back and what crossed the bus. A transfer takes two steps: a vendor request
// announces the byte count and brings back the device's answer, then a bulk transfer moves the
// data, padded to an even length. A refusal or a stall in the first step must keep the second from
// running. The tests set the device's answer first, then make the call, then compare the return
// value, the last error and the event log.
class IceTransferTest : public SimDeviceTest {
 protected:
  void SetUp() override {
    SimDeviceTest::SetUp();
    OpenAs(kUsbTypeIce, ice);
    // Tests take Events().front() as the first request of their own call, so the log has to start
    // empty.
    ice->ClearEvents();
  }

  std::shared_ptr<sim::SimUsbIceDevice> ice = std::make_shared<sim::SimUsbIceDevice>();
};

TEST_F(IceTransferTest, ReadRefusesMoreReadyBytesThanTheBufferHolds) {
  // The device offers 20 bytes more than the caller has room for, so the read ends after the
  // announce: no bulk transfer runs and the 0xEE fill survives.
  ice->SetReadyData(Pattern(120));
  std::vector<std::uint8_t> buffer(100, 0xEE);

  EXPECT_EQ(MISCReadComm(kUsb0, buffer.data(), 100), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(401));
  EXPECT_EQ(LastErrorText(), "Communication : read error !");
  EXPECT_FALSE(prompter.boxes().empty());
  EXPECT_THAT(Bulk(ice->Events(), SimUsbEvent::Kind::bulkIn), IsEmpty());
  EXPECT_THAT(ice->AnnouncedReads(), ElementsAre(100u));
  EXPECT_THAT(buffer, ::testing::Each(0xEE));
}

TEST_F(IceTransferTest, OddReadMovesWholeWordsAndDropsThePad) {
  const std::vector<std::uint8_t> ready = Pattern(7, 0x40);
  ice->SetReadyData(ready);
  std::vector<std::uint8_t> buffer(64, 0xEE);

  EXPECT_EQ(MISCReadComm(kUsb0, buffer.data(), 64), 7u);
  EXPECT_EQ(Pending(), 0u);
  const auto reads = Bulk(ice->Events(), SimUsbEvent::Kind::bulkIn);
  ASSERT_EQ(reads.size(), 1u);
  // Seven ready bytes round up to four 16-bit words on the bus, while the caller is told 7.
  EXPECT_EQ(reads[0].requested, 8u);
  EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 7),
              ElementsAreArray(ready));
  EXPECT_EQ(buffer[7], 0xEE);  // the pad byte stays out of the caller's buffer
}

TEST_F(IceTransferTest, LargeReadAndWriteSpanSeveralBulkChunks) {
  const std::vector<std::uint8_t> ready = Pattern(20001);
  ice->SetReadyData(ready);
  std::vector<std::uint8_t> buffer(20001);
  EXPECT_EQ(MISCReadComm(kUsb0, buffer.data(), 20001), 20001u);
  EXPECT_EQ(buffer, ready);

  EXPECT_EQ(MISCWriteComm(kUsb0, ready.data(), 20001, 0), 20001u);
  // The odd count goes out as 20002 bytes, the last one zero, and the device records them as a
  // single write.
  std::vector<std::uint8_t> padded = ready;
  padded.push_back(0);
  EXPECT_THAT(ice->Written(), ElementsAre(padded));
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(IceTransferTest, ReadOfNothingReadySucceedsWithoutBulkTraffic) {
  std::uint8_t buffer[16] = {};
  // A failed read returns 0 as well; only the absence of a pending error marks this one as a
  // success.
  EXPECT_EQ(MISCReadComm(kUsb0, buffer, sizeof buffer), 0u);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_THAT(Bulk(ice->Events(), SimUsbEvent::Kind::bulkIn), IsEmpty());
}

TEST_F(IceTransferTest, AnnounceCarriesTheCountInValueAndIndex) {
  std::vector<std::uint8_t> buffer(0x12346);
  ice->SetReadyData(Pattern(2));
  ASSERT_EQ(MISCReadComm(kUsb0, buffer.data(), 0x12345), 2u);
  const SimUsbEvent announce = ice->Events().front();
  EXPECT_EQ(announce.kind, SimUsbEvent::Kind::vendorIn);
  // 0x12345 does not fit one 16-bit field: the low half 0x2345 travels in the value and the high
  // half 0x0001 in the index.
  EXPECT_EQ(announce.setup, (usb::SetupPacket{0xC0, 0x01, 0x2345, 0x0001, 16}));
  EXPECT_EQ(announce.requested, 16u);
}

TEST_F(IceTransferTest, OddWriteSendsAZeroPadByte) {
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(MISCWriteComm(kUsb0, data, 5, 0), 5u);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_THAT(ice->Written(), ElementsAre(ElementsAre(1, 2, 3, 4, 5, 0)));
  const SimUsbEvent announce = ice->Events().front();
  // The announce names the caller's 5 bytes, not the 6 that the pad makes of them.
  EXPECT_EQ(announce.setup, (usb::SetupPacket{0xC0, 0x02, 5, 0, 1}));
}

TEST_F(IceTransferTest, WriteStopsWhenTheDeviceIsNotReady) {
  ice->SetWriteStatus(1);
  const std::uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(MISCWriteComm(kUsb0, data, 4, 0), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
  EXPECT_EQ(LastErrorText(), "Communication : write error !");
  EXPECT_THAT(Bulk(ice->Events(), SimUsbEvent::Kind::bulkOut), IsEmpty());
}

TEST_F(IceTransferTest, FailedAnnounceFailsTheTransfer) {
  ice->Stall(0x01);
  ice->Stall(0x02);
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(MISCReadComm(kUsb0, buffer, sizeof buffer), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(401));
  EXPECT_EQ(MISCWriteComm(kUsb0, buffer, sizeof buffer, 0), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
  EXPECT_THAT(ice->RequestCodes(), ElementsAre(0x01, 0x02));
}

TEST_F(IceTransferTest, ClosedChannelSendsNothing) {
  ASSERT_EQ(MISCCloseComm(kUsb0), 1);
  EXPECT_EQ(ice->StopCount(), 1);
  // The close has just sent a stop request, which must not count against the closed channel.
  ice->ClearEvents();
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(MISCReadComm(kUsb0, buffer, sizeof buffer), 0u);
  EXPECT_EQ(MISCWriteComm(kUsb0, buffer, sizeof buffer, 0), 0u);
  EXPECT_THAT(ice->Events(), IsEmpty());
}

TEST_F(IceTransferTest, CloseAndTerminateStopTheDevice) {
  EXPECT_EQ(MISCTerminate(kUsb0), 1);
  EXPECT_EQ(MISCCloseComm(kUsb0), 1);
  // Terminate leaves the channel open, so the close after it sends a second stop.
  EXPECT_EQ(ice->StopCount(), 2);
  const SimUsbEvent stop = ice->Events().back();
  EXPECT_EQ(stop.kind, SimUsbEvent::Kind::vendorOut);
  EXPECT_EQ(stop.setup, (usb::SetupPacket{0x40, 0x00, 0, 0, 0}));
}

// Another spelling of the open name reaches the same device: it is refused
// like the name itself, before anything reaches the device or its pipes.
TEST_F(IceTransferTest, AnotherSpellingOfTheOpenNameIsRefusedWithoutTouchingTheDevice) {
  // These differ from the open name in letter case or in extra zeros of the number.
  for (const char* name : {"usb0", "USB00", "Usb000"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MISCOpenComm(name, 0, 0), -1);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(LastErrorId(), 0u);
  }
  EXPECT_THAT(ice->Events(), IsEmpty());
  EXPECT_EQ(ice->StopCount(), 0);
  // The open channel goes on as before.
  const std::vector<std::uint8_t> data = Pattern(9);
  EXPECT_EQ(MISCWriteComm(kUsb0, data.data(), 9, 0), 9u);
  EXPECT_EQ(CChannelTable::Instance().ChannelCount(), 1u);
  // Once it is closed, any spelling opens the device.
  ASSERT_EQ(MISCCloseComm(kUsb0), 1);
  EXPECT_EQ(MISCOpenComm("usb0", 0, 0), kUsb0);
}

TEST_F(IceTransferTest, RefusedStopFailsTerminateButCloseStillReleases) {
  ice->Stall(0x00);
  EXPECT_EQ(MISCTerminate(kUsb0), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(400));
  EXPECT_EQ(MISCCloseComm(kUsb0), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(407));
  // The close returns 0 for the refused stop but still drops the channel from the table; otherwise
  // the name would stay taken.
  EXPECT_EQ(CChannelTable::Instance().ChannelCount(), 0u);
}

}  // namespace
}  // namespace brevix::comm::test
