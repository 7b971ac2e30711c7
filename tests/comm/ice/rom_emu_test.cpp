// The ROM emulator channel through the exports: write packets, loads in
// 64 KiB pieces, start, the read commands and the shared firmware requests.
#include <gmock/gmock.h>

#include <array>
#include <cstring>

#include "devices/sim/usb/sim_rom_emulator_device.h"
#include "tests/comm/ice/ice_fixture.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Command, address, length, then the data.
std::vector<std::uint8_t> Packet(std::uint8_t command, std::uint32_t address,
                                 const std::vector<std::uint8_t>& data) {
  // The header is nine bytes: the command at 0, the address at 1 to 4 and the data length at 5 to
  // 8, both in the machine's own byte order. Offsets 1 and 5 are not aligned for 32-bit values,
  // hence the memcpy calls. The length counts the data alone, without the header.
  std::vector<std::uint8_t> packet(9);
  packet[0] = command;
  const auto length = static_cast<std::uint32_t>(data.size());
  std::memcpy(&packet[1], &address, 4);
  std::memcpy(&packet[5], &length, 4);
  packet.insert(packet.end(), data.begin(), data.end());
  return packet;
}

// Fixture for a channel opened on the simulated ROM emulator. What to do is chosen by a command in
// the first byte: of the packet for a write, and of the caller's own buffer for a read.
class RomEmuTest : public SimDeviceTest {
 protected:
  void SetUp() override {
    SimDeviceTest::SetUp();
    OpenAs(kUsbTypeRomEmulator, rom);
    rom->ClearEvents();
  }

  // The result is a status on this channel, not a byte count: 0 means success and other values
  // tell which step failed.
  std::uint32_t Write(const std::vector<std::uint8_t>& packet) {
    return MISCWriteComm(kUsb0, packet.data(), static_cast<std::uint32_t>(packet.size()), 0);
  }

  std::shared_ptr<sim::SimRomEmulatorDevice> rom = std::make_shared<sim::SimRomEmulatorDevice>();
};

TEST_F(RomEmuTest, PacketLengthMustMatchItsDataLength) {
  // A load without data is complete at once, with status 0 and no request sent.
  EXPECT_EQ(Write(Packet(0, 0x1000, {})), 0u);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_THAT(rom->Events(), IsEmpty());

  std::vector<std::uint8_t> tooLong = Packet(0, 0x1000, {});
  // The header still says 0 data bytes, so this one extra byte makes the packet invalid, which is
  // status 6.
  tooLong.push_back(0xAA);
  EXPECT_EQ(Write(tooLong), 6u);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
  EXPECT_EQ(LastErrorText(), "Communication : write error !");

  // Four bytes cannot even hold the nine-byte header, so this gets the same status 6.
  const std::uint8_t shortPacket[4] = {0, 0, 0, 0};
  EXPECT_EQ(MISCWriteComm(kUsb0, shortPacket, 4, 0), 6u);
  EXPECT_THAT(rom->Events(), IsEmpty());
}

TEST_F(RomEmuTest, LargeLoadGoesInPiecesOf64KiB) {
  const std::vector<std::uint8_t> image = Pattern(150000);
  EXPECT_EQ(Write(Packet(0, 0x00200000, image)), 0u);
  EXPECT_EQ(Pending(), 0u);

  // A piece runs through the full sequence of address, length, begin and checksum, so three pieces
  // make twelve requests.
  const std::vector<std::uint8_t> perPiece = {0x21, 0x22, 0x23, 0x24};
  std::vector<std::uint8_t> expected;
  for (int piece = 0; piece < 3; ++piece)
    expected.insert(expected.end(), perPiece.begin(), perPiece.end());
  EXPECT_THAT(rom->RequestCodes(), ElementsAreArray(expected));

  const auto pieces = rom->Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  const std::uint32_t offsets[3] = {0, 65536, 131072};
  // 150000 bytes are two full pieces of 65536, or 131072 together, and a last one of 18928.
  const std::size_t sizes[3] = {65536, 65536, 18928};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pieces[i].kind, 0u);
    EXPECT_EQ(pieces[i].address, 0x00200000u + offsets[i]);
    ASSERT_EQ(pieces[i].data.size(), sizes[i]);
    EXPECT_TRUE(
        std::equal(pieces[i].data.begin(), pieces[i].data.end(), image.begin() + offsets[i]));
  }
  // The address and length requests carry their 32-bit values in two halves.
  const auto events = rom->Events();
  // The low half goes in the value and the high half in the index. Address 0x00200000 gives 0x0000
  // and 0x0020, and the length 65536, which is 0x00010000, gives 0x0000 and 0x0001.
  EXPECT_EQ(events[0].setup, (usb::SetupPacket{0xC0, 0x21, 0x0000, 0x0020, 16}));
  EXPECT_EQ(events[1].setup, (usb::SetupPacket{0xC0, 0x22, 0x0000, 0x0001, 16}));
}

struct KindCase {
  const char* label;
  std::uint8_t command;
  std::uint32_t kind;
  std::uint8_t begin;
  std::uint8_t checksum;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.label; }

class RomEmuKindTest : public RomEmuTest, public ::testing::WithParamInterface<KindCase> {};

INSTANTIATE_TEST_SUITE_P(Kinds, RomEmuKindTest,
                         ::testing::Values(KindCase{"Command0LoadsKind0", 0, 0, 0x23, 0x24},
                                           KindCase{"Command1LoadsKind1", 1, 1, 0x25, 0x26},
                                           KindCase{"Command3LoadsKind2", 3, 2, 0x28, 0x29}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_P(RomEmuKindTest, EachCommandLoadsItsKind) {
  const std::vector<std::uint8_t> data = {1, 2, 3};
  EXPECT_EQ(Write(Packet(GetParam().command, 0x40, data)), 0u);
  EXPECT_THAT(rom->RequestCodes(), ElementsAre(0x21, 0x22, GetParam().begin, GetParam().checksum));
  const auto pieces = rom->Pieces();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].kind, GetParam().kind);
  EXPECT_THAT(pieces[0].data, ElementsAre(1, 2, 3));
  // The bulk data is padded to four bytes, but the loaded piece above keeps the three that were
  // given.
  EXPECT_THAT(Bulk(rom->Events(), SimUsbEvent::Kind::bulkOut).front().data,
              ElementsAre(1, 2, 3, 0));
}

struct FaultCase {
  const char* label;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*inject)(sim::SimRomEmulatorDevice&);
  // 1 stands for the address step, 2 for the length, 3 for a device that is not ready and 5 for
  // the checksum.
  std::uint32_t status;
  std::vector<std::uint8_t> codes;  // requests sent before it stopped
};

// GoogleTest finds this overload by argument lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.label; }

class RomEmuFaultTest : public RomEmuTest, public ::testing::WithParamInterface<FaultCase> {};

// The faults follow the order of the load sequence, so the expected codes grow by one request
// whenever a later step is the one that fails. The address echo 0x41 is one off the 0x40 that the
// test sends.
INSTANTIATE_TEST_SUITE_P(
    Faults, RomEmuFaultTest,
    ::testing::Values(
        FaultCase{"WrongAddressEcho",
                  [](sim::SimRomEmulatorDevice& d) { d.SetAddressEcho(0x41); },
                  1,
                  {0x21}},
        FaultCase{"AddressStalled", [](sim::SimRomEmulatorDevice& d) { d.Stall(0x21); }, 1, {0x21}},
        FaultCase{"WrongLengthEcho",
                  [](sim::SimRomEmulatorDevice& d) { d.SetLengthEcho(0); },
                  2,
                  {0x21, 0x22}},
        FaultCase{"NotReady",
                  [](sim::SimRomEmulatorDevice& d) { d.SetBeginStatus(1); },
                  3,
                  {0x21, 0x22, 0x23}},
        FaultCase{"WrongChecksum",
                  [](sim::SimRomEmulatorDevice& d) { d.SetWrongChecksumPiece(1); },
                  5,
                  {0x21, 0x22, 0x23, 0x24}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_P(RomEmuFaultTest, LoadStopsWithItsStatus) {
  GetParam().inject(*rom);
  // 70000 bytes need two pieces, so a load that went on after the fault would show as extra
  // request codes.
  EXPECT_EQ(Write(Packet(0, 0x40, Pattern(70000))), GetParam().status);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
  EXPECT_THAT(rom->RequestCodes(), ElementsAreArray(GetParam().codes));
}

TEST_F(RomEmuTest, LoadStopsAtTheFirstFailingPiece) {
  rom->SetWrongChecksumPiece(2);
  // 200000 bytes would take four pieces. The second fails its checksum, so the last request is
  // 0x26, the checksum of command 1, and pieces three and four are never begun.
  EXPECT_EQ(Write(Packet(1, 0, Pattern(200000))), 5u);
  EXPECT_EQ(rom->Pieces().size(), 2u);  // the first stays loaded
  EXPECT_EQ(rom->RequestCodes().back(), 0x26);
}

TEST_F(RomEmuTest, StartSucceedsOnlyOnStatusZero) {
  EXPECT_EQ(Write(Packet(2, 0, {})), 0u);
  EXPECT_TRUE(rom->Started());
  EXPECT_EQ(rom->Events().front().setup, (usb::SetupPacket{0xC0, 0x27, 0, 0, 1}));

  rom->SetStartStatus(1);
  // A start refused by the device gives the same status 6 as a malformed packet.
  EXPECT_EQ(Write(Packet(2, 0, {})), 6u);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
}

TEST_F(RomEmuTest, UnknownCommandIsInvalid) {
  // The length field matches the two data bytes, so the command value alone causes the refusal.
  EXPECT_EQ(Write(Packet(4, 0, {1, 2})), 6u);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
  EXPECT_THAT(rom->Events(), IsEmpty());
}

TEST_F(RomEmuTest, DataReadNeedsA64KiBBuffer) {
  std::vector<std::uint8_t> buffer(4096, 0);
  // The first byte selects the read on entry and is overwritten by the result: 1 reads data, 2
  // reads the 64-byte block, and 0 reads the status and then data.
  buffer[0] = 1;
  EXPECT_EQ(MISCReadComm(kUsb0, buffer.data(), 4096), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(401));
  EXPECT_EQ(LastErrorText(), "Communication : read error !");
  EXPECT_THAT(rom->Events(), IsEmpty());
}

TEST_F(RomEmuTest, DataReadPlacesTheDataAfterItsHeader) {
  const std::vector<std::uint8_t> data = Pattern(100, 0x55);
  // The reply opens with three header bytes, the first being 0 when data follows. They are
  // stripped, so 103 bytes from the device become 100 for the caller.
  std::vector<std::uint8_t> reply = {0x00, 0xAB, 0xCD};
  reply.insert(reply.end(), data.begin(), data.end());
  rom->SetDataReply(reply);
  std::vector<std::uint8_t> buffer(65536, 0xEE);
  buffer[0] = 1;

  EXPECT_EQ(MISCReadComm(kUsb0, buffer.data(), 65536), 100u);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
  EXPECT_EQ(buffer[100], 0xEE);
  const SimUsbEvent request = rom->Events().front();
  EXPECT_EQ(request.setup, (usb::SetupPacket{0xC0, 0x2A, 0, 0, 0x1000}));
  EXPECT_EQ(request.requested, 65536u);
}

TEST_F(RomEmuTest, DataReadWithoutDataSucceedsEmpty) {
  // A first byte of 1 says there is no data, so the two 9s behind the header are not handed out
  // and the empty read counts as a success.
  rom->SetDataReply({0x01, 0, 0, 9, 9});
  std::vector<std::uint8_t> buffer(65536, 0);
  buffer[0] = 1;
  EXPECT_EQ(MISCReadComm(kUsb0, buffer.data(), 65536), 0u);
  EXPECT_EQ(Pending(), 0u);

  rom->SetDataReply({0x00, 0});  // too short for its header
  EXPECT_EQ(MISCReadComm(kUsb0, buffer.data(), 65536), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(401));
}

TEST_F(RomEmuTest, BlockReadReturnsThe64Bytes) {
  std::array<std::uint8_t, 64> block{};
  // The XOR gives each position a different value, so a shifted or shortened copy would be
  // noticed.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  rom->SetBlock(block);
  std::array<std::uint8_t, 64> buffer{};
  buffer[0] = 2;
  EXPECT_EQ(MISCReadComm(kUsb0, buffer.data(), 64), 64u);
  EXPECT_EQ(buffer, block);
  EXPECT_EQ(rom->Events().front().setup, (usb::SetupPacket{0xC0, 0x2B, 0, 0, 64}));

  EXPECT_EQ(MISCReadComm(kUsb0, buffer.data(), 63), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(401));
}

TEST_F(RomEmuTest, StatusThenDataRead) {
  rom->SetStatusBytes({1, 2, 3, 4, 5});
  rom->SetDataReply({0x00, 0, 0, 0x77, 0x88});
  std::vector<std::uint8_t> big(65536, 0);
  // The status request is followed by the data read, and the caller ends up with the two bytes
  // behind the data header, not with the five status bytes.
  EXPECT_EQ(MISCReadComm(kUsb0, big.data(), 65536), 2u);
  EXPECT_THAT(std::vector<std::uint8_t>(big.begin(), big.begin() + 2), ElementsAre(0x77, 0x88));
  EXPECT_THAT(rom->RequestCodes(), ElementsAre(0x20, 0x2A));
  EXPECT_EQ(rom->Events().front().requested, 5u);  // of the 16 the request allows

  rom->ClearEvents();
  std::vector<std::uint8_t> small(8, 0);
  // Eight bytes hold the status but are too few for the data read, which is refused before its
  // request goes out. The call still returns the 5 status bytes while the last error is set, so a
  // count above zero does not prove success here.
  EXPECT_EQ(MISCReadComm(kUsb0, small.data(), 8), 5u);
  EXPECT_THAT(std::vector<std::uint8_t>(small.begin(), small.begin() + 5),
              ElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(LastErrorId(), ErrorId(401));
  EXPECT_THAT(rom->RequestCodes(), ElementsAre(0x20));
}

TEST_F(RomEmuTest, UnknownReadCommandFails) {
  std::uint8_t buffer[64] = {7};
  EXPECT_EQ(MISCReadComm(kUsb0, buffer, sizeof buffer), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(401));
  EXPECT_THAT(rom->Events(), IsEmpty());
}

TEST_F(RomEmuTest, DownloadUsesTheAddressLow16Bits) {
  ClockPump pump(clock, 50);
  // 2058 bytes make blocks of 1024, 1024 and 10. Address 0x12345 is cut to 0x2345 and then grows
  // by 0x400 a block, to 0x2745 and 0x2B45.
  const std::vector<std::uint8_t> image = Pattern(2058);
  EXPECT_EQ(MISCDownloadFw(kUsb0, 0x12345, image.data(), 2058), 1);
  const auto blocks = rom->FirmwareBlocks();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].address, 0x2345);
  EXPECT_EQ(blocks[1].address, 0x2745);
  EXPECT_EQ(blocks[2].address, 0x2B45);
  EXPECT_EQ(blocks[2].length, 10);
  EXPECT_THAT(rom->RequestCodes(), ElementsAre(0x11, 0x12, 0x11, 0x12, 0x11, 0x12));
}

TEST_F(RomEmuTest, StopDeviceSendsNothing) {
  // Unlike the ICE channel, which sends a stop request for both calls, this one reports success
  // with no traffic.
  EXPECT_EQ(MISCTerminate(kUsb0), 1);
  EXPECT_EQ(MISCCloseComm(kUsb0), 1);
  EXPECT_THAT(rom->Events(), IsEmpty());
}

TEST_F(RomEmuTest, SharedFirmwareRequests) {
  ClockPump pump(clock, 50);
  std::array<std::uint8_t, 16> buffer{};
  std::uint32_t returned = 0;
  EXPECT_EQ(MISCEnterIspMode(kUsb0, buffer.data(), 16, &returned), 1);
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(MISCEraseFw(kUsb0), 1);
  // Starting from 7 proves that the 1 checked below was written by the call.
  std::uint32_t blank = 7;
  EXPECT_EQ(MISCBlankCheckFw(kUsb0, &blank), 1);
  EXPECT_EQ(blank, 1u);
  // A nonzero status makes the leave call fail, although its request 0x15 was sent.
  rom->SetLeaveStatus(2);
  EXPECT_EQ(MISCLeaveIspMode(kUsb0), 0);
  EXPECT_THAT(rom->RequestCodes(), ElementsAre(0x10, 0x13, 0x14, 0x15));
  // Defaults of the base channel.
  EXPECT_EQ(MISCSetRecRange(kUsb0, 1), 0);
  EXPECT_EQ(MISCPollReadComm(kUsb0, buffer.data(), 16, 0, nullptr, 0, 1, 1), 0);
}

}  // namespace
}  // namespace brevix::comm::test
