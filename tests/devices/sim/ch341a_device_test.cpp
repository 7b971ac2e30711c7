// The simulated CH341A: command packets as the device runs them, and the
// USB side (ids, packets, claims, plug) that the back end sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/sim/ch341a_device.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/usb/ch341a_protocol.h"
#include "tests/devices/chip_files.h"

namespace brevix::sim {
namespace {

namespace ch341a = usb::ch341a;
using usb::BulkExchange;
using usb::UsbHandle;
using usb::UsbId;
using usb::UsbStatus;

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr std::uint64_t k128K = 128 * 1024;
constexpr milliseconds kTimeout{100};

// Fills a packet up to full size so that bytes appended after it begin the next packet. The zeros
// follow the 0x20 end marker and are not run.
Bytes padded(Bytes packet) {
  packet.resize(ch341a::kPacketSize, 0x00);
  return packet;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the pins do, as one letter per event: S select, D deselect,
// T<n> a transfer of n bytes.
class PinLog final : public SpiDevice {
 public:
  void select() override { log += "S"; }
  // Answers 0x01, 0x02, 0x04 and so on, starting over after eight bytes and at each call. A single
  // set bit per byte makes both the bit order and the byte order visible. mosi may be null; miso
  // must not be.
  void transfer(const std::uint8_t* mosi, std::uint8_t* miso, std::size_t n) override {
    log += "T" + std::to_string(n);
    if (mosi != nullptr) sent.insert(sent.end(), mosi, mosi + n);
    for (std::size_t i = 0; i < n; ++i) miso[i] = static_cast<std::uint8_t>(0x01 << (i % 8));
  }
  void deselect() override { log += "D"; }
  std::string log;
  Bytes sent;
};

void send(Ch341aDevice& device, const Bytes& packet, SpiDevice& pins) {
  device.receive(packet.data(), packet.size(), pins);
}

struct PinCase {
  const char* what;
  std::vector<Bytes> packets;
  const char* events;
};

class Ch341aPins : public ::testing::TestWithParam<PinCase> {};

TEST_P(Ch341aPins, ChipSelectFollowsD0WhileItIsAnOutput) {
  Ch341aDevice device;
  PinLog pins;
  // The same device takes all packets, so levels and directions set by one packet still hold in
  // the next.
  for (const Bytes& packet : GetParam().packets) send(device, packet, pins);
  EXPECT_EQ(pins.log, GetParam().events);
}

// The last bit of 0xB7 and 0xB6 is the level of D0, and 0x7F and 0x40 turn the pins into outputs
// and back into inputs. In the first case D0 is high when it becomes an output, 0xB6 pulls it low
// (S) and 0xB7 raises it (D). A level set while D0 is an input is kept and takes effect once the
// direction changes, as the third case shows.
INSTANTIATE_TEST_SUITE_P(
    Uio, Ch341aPins,
    ::testing::Values(
        PinCase{"EnableThenAssertAndDeassert", {{0xAB, 0xB7, 0x7F, 0xB6, 0xB7, 0x20}}, "SD"},
        PinCase{"LowWhileAnInputFloatsHigh", {{0xAB, 0xB6, 0x20}}, ""},
        PinCase{"DirectionMakesALowOutputSelect", {{0xAB, 0xB6, 0x7F, 0x20}}, "S"},
        PinCase{"ReleasingThePinsDeselects", {{0xAB, 0xB6, 0x7F, 0x40, 0x20}}, "SD"},
        PinCase{"RepeatedLevelsAreNoEdges", {{0xAB, 0xB7, 0x7F, 0xB7, 0xB6, 0xB6, 0x20}}, "S"},
        PinCase{"NothingAfterTheEndMarker", {{0xAB, 0xB7, 0x7F, 0x20, 0xB6}}, ""},
        PinCase{"DelaysChangeNoPin", {{0xAB, 0xB7, 0x7F, 0xC5, 0xB6, 0xC5, 0xB7, 0x20}}, "SD"},
        PinCase{"OtherPinsLeaveCsAlone", {{0xAB, 0xB6, 0x7F, 0xBE, 0xA6, 0x20}}, "S"},
        PinCase{"AcrossPackets", {{0xAB, 0xB7, 0x7F, 0x20}, {0xAB, 0xB6, 0x20},
                                  {0xA8, 0x00, 0x00}, {0xAB, 0xB7, 0x20}}, "ST2D"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Ch341aDevice, StreamsBitReversedBytesAndAnswersEachPacketWithItsLength) {
  Ch341aDevice device;
  PinLog pins;
  // Drives the pins and selects the chip first; without that the stream would not reach it.
  send(device, {0xAB, 0xB7, 0x7F, 0xB6, 0x20}, pins);
  Bytes stream{ch341a::kSpiStream, 0xF9, 0x01, 0x80};
  send(device, stream, pins);
  // The bits of each byte are turned round on the way: 0xF9 is 11111001 and arrives as 10011111,
  // 0x9F.
  EXPECT_EQ(pins.sent, (Bytes{0x9F, 0x80, 0x01}));
  auto reply = device.nextReply();
  ASSERT_TRUE(reply.has_value());
  // The chip answered 0x01, 0x02, 0x04: they come back reversed.
  EXPECT_EQ(*reply, (Bytes{0x80, 0x40, 0x20}));

  Bytes full(ch341a::kPacketSize, 0x00);
  full[0] = ch341a::kSpiStream;
  send(device, full, pins);
  send(device, {ch341a::kSpiStream}, pins);  // clocks nothing, answers nothing
  // The first reply was taken above, so the single one left belongs to the full packet.
  ASSERT_EQ(device.pendingReplies(), 1u);
  EXPECT_EQ(device.nextReply()->size(), ch341a::kStreamBytesPerPacket);
  EXPECT_FALSE(device.nextReply().has_value());
}

TEST(Ch341aDevice, WithoutDrivenClockAndDataAStreamReachesNoChip) {
  Ch341aDevice device;
  PinLog pins;
  send(device, {ch341a::kSpiStream, 0x12, 0x34}, pins);
  EXPECT_EQ(pins.log, "");
  // The host still gets as many bytes as it sent, all 0xFF, although no chip was clocked.
  EXPECT_EQ(*device.nextReply(), (Bytes{0xFF, 0xFF}));
}

TEST(Ch341aDevice, I2cStreamSetsTheSpeedAndReadInputsAnswersThePins) {
  Ch341aDevice device;
  PinLog pins;
  // The speed is in the low bits of 0x61, and 0x00 ends the packet; that is why the 0x63 behind
  // the end marker in the next packet changes nothing.
  send(device, {0xAA, 0x61, 0x00}, pins);
  EXPECT_EQ(device.i2cSpeed(), 1);
  send(device, {0xAA, 0x00, 0x63}, pins);  // after its end marker
  EXPECT_EQ(device.i2cSpeed(), 1);
  send(device, {0xAB, 0xB7, 0x7F, 0x00, 0x20}, pins);
  // 0x00 in a pin packet asks for the pin states. The low six bits of 0xB7 are 0x37, the levels
  // being driven, and the chip's data line reads high on top of them.
  EXPECT_EQ(*device.nextReply(), (Bytes{0x37 | ch341a::kPinMiso}));
}

// ---- the USB side ------------------------------------------------------------------

class SimUsb : public ::testing::Test {
 protected:
  SimUsb() {
    settings_.socket.chipPaths = {dir_.file("chip.bin")};
    test::writeChipFile(settings_.socket.chipPaths[0], k128K, 0xFF);
  }

  SimCh341aUsb::SettingsSource source() {
    // Hands out the settings as they are at the time of the call, so a test can change settings_
    // after the simulator is built. The lambda holds this, so the fixture must outlive the
    // simulator; the tests keep theirs as locals.
    return [this] { return settings_; };
  }

  std::unique_ptr<UsbHandle> openClaimed(SimCh341aUsb& usb) {
    // Starts as Failed, so an open that forgets to report its status is caught. The handle may be
    // null, and callers that go on to use it should check.
    UsbStatus status = UsbStatus::Failed;
    auto handle = usb.open({ch341a::kVendorId, ch341a::kSpiModeProductId}, 0, status);
    EXPECT_EQ(status, UsbStatus::Ok);
    if (handle) {
      EXPECT_EQ(handle->claimInterface(0), UsbStatus::Ok);
    }
    return handle;
  }

  test::TempDir dir_;
  Ch341aSimSettings settings_;
};

// The JEDEC id read as the device's published example traffic has it: a
// padded pin packet and a short stream packet in one transfer.
TEST_F(SimUsb, ExampleTrafficReadsTheChipsJedecId) {
  SimCh341aUsb usb(source());
  auto handle = openClaimed(usb);
  ASSERT_TRUE(handle);
  const Bytes speed{0xAA, 0x61, 0x00};
  const Bytes enable{0xAB, 0xB7, 0x7F, 0x20};
  ASSERT_EQ(handle->bulkWrite(ch341a::kBulkOut, speed.data(), speed.size(), kTimeout),
            UsbStatus::Ok);
  ASSERT_EQ(handle->bulkWrite(ch341a::kBulkOut, enable.data(), enable.size(), kTimeout),
            UsbStatus::Ok);

  BulkExchange jedec;
  jedec.outEndpoint = ch341a::kBulkOut;
  jedec.inEndpoint = ch341a::kBulkIn;
  jedec.out = concat(padded({0xAB, 0xB7, 0xB7, 0xB7, 0xB6, 0x20}), {0xA8, 0xF9, 0xFF, 0xFF, 0xFF});
  jedec.outLengths = {jedec.out.size()};
  usb::ExactAnswers answers;
  answers.lengths = {4};
  jedec.inBuffer = ch341a::kPacketSize;
  jedec.answers = &answers;
  ASSERT_EQ(handle->exchange(jedec, kTimeout), UsbStatus::Ok);
  // 0xFF, then EF 30 11 (Winbond, W25X, 128 KiB), each reversed.
  EXPECT_EQ(answers.in, (Bytes{0xFF, 0xF7, 0x0C, 0x88}));
  EXPECT_EQ(usb.traffic().outPackets, 1u + 1u + 2u);
  EXPECT_EQ(usb.traffic().inTransfers, 1u);
}

TEST_F(SimUsb, TheModeJumperDecidesTheProductId) {
  SimCh341aUsb usb(source());
  const UsbId spi{ch341a::kVendorId, ch341a::kSpiModeProductId};
  const UsbId serial{ch341a::kVendorId, ch341a::kSerialModeProductId};
  EXPECT_EQ(usb.count(spi), 1);
  EXPECT_EQ(usb.count(serial), 0);
  // Changed while the simulator exists: the same device must now answer to the other product id
  // only.
  settings_.mode = Ch341aSimMode::Serial;
  EXPECT_EQ(usb.count(spi), 0);
  EXPECT_EQ(usb.count(serial), 1);
  // Starts as Ok, so the check below proves that the failed open really set it.
  UsbStatus status = UsbStatus::Ok;
  EXPECT_EQ(usb.open(spi, 0, status), nullptr);
  EXPECT_EQ(status, UsbStatus::NotFound);
}

TEST_F(SimUsb, AMuteDeviceTakesOutTrafficButNeverAnswers) {
  settings_.mode = Ch341aSimMode::Mute;
  SimCh341aUsb usb(source());
  auto handle = openClaimed(usb);
  ASSERT_TRUE(handle);
  const Bytes enable{0xAB, 0xB7, 0x7F, 0x20};
  EXPECT_EQ(handle->bulkWrite(ch341a::kBulkOut, enable.data(), enable.size(), kTimeout),
            UsbStatus::Ok);
  std::uint8_t packet[32];
  // Starts at 99 so that a timeout which leaves the count untouched is noticed.
  std::size_t got = 99;
  EXPECT_EQ(handle->bulkRead(ch341a::kBulkIn, packet, sizeof packet, got, kTimeout),
            UsbStatus::Timeout);
  EXPECT_EQ(got, 0u);
}

TEST_F(SimUsb, ClaimDetachesTheKernelDriverAndCloseGivesItBack) {
  SimCh341aUsb usb(source());
  ASSERT_TRUE(usb.kernelDriverBound());
  auto first = openClaimed(usb);
  EXPECT_FALSE(usb.kernelDriverBound());
  EXPECT_TRUE(usb.interfaceClaimed());

  UsbStatus status = UsbStatus::Failed;
  auto second = usb.open({ch341a::kVendorId, ch341a::kSpiModeProductId}, 0, status);
  ASSERT_TRUE(second);
  // A second open is allowed; the claim is what is exclusive. Without one, the handle's writes are
  // refused.
  EXPECT_EQ(second->claimInterface(0), UsbStatus::Busy);
  const Bytes enable{0xAB, 0xB7, 0x7F, 0x20};
  EXPECT_NE(second->bulkWrite(ch341a::kBulkOut, enable.data(), enable.size(), kTimeout),
            UsbStatus::Ok);
  // Closing a handle that never got the claim must not release the claim of the first.
  second.reset();
  EXPECT_TRUE(usb.interfaceClaimed());

  first.reset();
  EXPECT_TRUE(usb.kernelDriverBound());
  EXPECT_FALSE(usb.interfaceClaimed());
}

TEST_F(SimUsb, UnpluggingKillsHandlesForGoodAndAReplugIsAFreshDevice) {
  SimCh341aUsb usb(source());
  auto handle = openClaimed(usb);
  const Bytes enable{0xAB, 0xB7, 0x7F, 0x20};
  ASSERT_EQ(handle->bulkWrite(ch341a::kBulkOut, enable.data(), enable.size(), kTimeout),
            UsbStatus::Ok);
  // Gives the device a state that the replug further down has to wipe.
  EXPECT_EQ(usb.device().directions(), ch341a::kDirectionsSpi);

  settings_.socket.plugged = false;
  EXPECT_EQ(usb.count({ch341a::kVendorId, ch341a::kSpiModeProductId}), 0);
  EXPECT_EQ(handle->bulkWrite(ch341a::kBulkOut, enable.data(), enable.size(), kTimeout),
            UsbStatus::NoDevice);
  settings_.socket.plugged = true;
  EXPECT_EQ(usb.count({ch341a::kVendorId, ch341a::kSpiModeProductId}), 1);
  // The device is back, but the old handle stays dead; only a new open reaches it.
  EXPECT_EQ(handle->bulkWrite(ch341a::kBulkOut, enable.data(), enable.size(), kTimeout),
            UsbStatus::NoDevice);
  // The directions are 0 again, so the replugged device starts without the pin set-up. The kernel
  // driver is bound too, although the dead handle still exists.
  EXPECT_EQ(usb.device().directions(), 0);
  EXPECT_TRUE(usb.kernelDriverBound());
  handle.reset();
  auto again = openClaimed(usb);
  EXPECT_EQ(again->bulkWrite(ch341a::kBulkOut, enable.data(), enable.size(), kTimeout),
            UsbStatus::Ok);
}

}  // namespace
}  // namespace brevix::sim
