// The generic USB channel through the exports: the transfer header routes
// each read and write to the control pipe or a bulk pipe.
#include <gmock/gmock.h>

#include <array>
#include <numeric>
#include <ostream>

#include "comm/usb/usb_channels.h"
#include "devices/sim/usb_pdiusbd12/sim_generic_usb_device.h"
#include "tests/comm/usb/gusb_test_support.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using sim::SimAnswer;
using sim::SimGenericUsbDevice;

// Selector values for byte 4 of the transfer header; the same numbers serve as pipe identifiers in
// the device object.
constexpr std::uint8_t kControl = 0x00;
constexpr std::uint8_t kBulkRead = 0x20;
constexpr std::uint8_t kBulkWrite = 0x21;

// A buffer of `size` bytes whose header names the pipe and, for the control
// pipe, the control code and setup packet; the rest is filled with 0xEE.
std::vector<std::uint8_t> Buffer(std::size_t size, std::uint8_t selector,
                                 std::uint32_t code = 0,
                                 std::array<std::uint8_t, 8> setup = {}) {
  // Header layout, 20 bytes: selector at 4, little-endian control code at 8 to 11, setup packet at
  // 12 to 19. The filler 0xEE makes bytes that a transfer left alone recognisable.
  std::vector<std::uint8_t> buffer(size, 0xEE);
  // Short buffers get what fits: 19 bytes still carry a selector but no code or setup packet,
  // which the too-short failure cases need.
  if (size >= 5) buffer[4] = selector;
  if (size >= 20) {
    PutLe32(&buffer[8], code);
    std::copy(setup.begin(), setup.end(), buffer.begin() + 12);
  }
  return buffer;
}

class GenericChannelTest : public GusbTest {
 protected:
  void SetUp() override {
    GusbTest::SetUp();
    // The device must be registered before the enumeration, and the enumeration done before "USB0"
    // can open.
    device = AddDevice<SimGenericUsbDevice>(kUsbTypeGeneric3);
    ASSERT_EQ(MISCUsbEnum(kUsbTypeGeneric3), 1u);
    ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);
  }

  // One buffer serves both ways: its header says what to read, and the reply is written over it
  // from byte 0, so the header has to be filled in afresh before another read.
  std::uint32_t Read(std::vector<std::uint8_t>& buffer) {
    return MISCReadComm(kFirstUsbHandle, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  }
  std::uint32_t Write(const std::vector<std::uint8_t>& buffer) {
    return MISCWriteComm(kFirstUsbHandle, buffer.data(),
                         static_cast<std::uint32_t>(buffer.size()), 0);
  }

  std::shared_ptr<SimGenericUsbDevice> device;
};

TEST_F(GenericChannelTest, ControlReadSendsTheHeadersCodeAndSetupPacketAndReplacesTheHeader) {
  const std::vector<std::uint8_t> memory = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  device->SetMemory(0x10, memory);
  // Asks for 4 bytes from offset 0x10: a reply far shorter than the buffer.
  const std::array<std::uint8_t, 8> setup = {0xC0, 0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x00};
  // The setup packet asks for 4 bytes from offset 0x0010. The channel offers the device the whole
  // 64-byte buffer, and the packet's own length keeps the reply to 4.
  std::vector<std::uint8_t> buffer = Buffer(64, kControl, usb::IOCTL_VENDOR_IN, setup);
  const std::vector<std::uint8_t> before = buffer;

  EXPECT_EQ(Read(buffer), 4u);
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 4),
              ElementsAre(0xA1, 0xA2, 0xA3, 0xA4));
  // Only the reply's bytes are replaced.
  EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin() + 4, buffer.end()),
              ElementsAreArray(before.begin() + 4, before.end()));

  const auto requests = device->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, usb::RequestKind::control);
  // Control requests carry -1 for the pipe; bulk requests carry the pipe's number, 0 for 0x20 and
  // 1 for 0x21.
  EXPECT_EQ(requests[0].pipe, -1);
  EXPECT_EQ(requests[0].code, usb::IOCTL_VENDOR_IN);
  EXPECT_THAT(requests[0].input, ElementsAreArray(setup));
  EXPECT_EQ(requests[0].outputSize, 64u);
}

TEST_F(GenericChannelTest, BulkReadAsksForTheWholeBufferAndKeepsAShortReplyAtItsStart) {
  const std::vector<std::uint8_t> waiting = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  device->Feed(waiting);
  std::vector<std::uint8_t> buffer = Buffer(48, kBulkRead);
  const std::vector<std::uint8_t> before = buffer;

  // 48 bytes, header included, are asked for; 10 arrive and cover bytes 0 to 9, so the selector at
  // byte 4 is gone, while bytes from 10 on keep their old content.
  EXPECT_EQ(Read(buffer), 10u);
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 10),
              ElementsAreArray(waiting));
  EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin() + 10, buffer.end()),
              ElementsAreArray(before.begin() + 10, before.end()));
  const auto requests = device->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, usb::RequestKind::bulkIn);
  EXPECT_EQ(requests[0].pipe, 0);
  EXPECT_EQ(requests[0].outputSize, 48u);
}

TEST_F(GenericChannelTest, BulkWriteSendsWhatFollowsTheHeader) {
  std::vector<std::uint8_t> buffer = Buffer(20, kBulkWrite);
  std::vector<std::uint8_t> data(30);
  std::iota(data.begin(), data.end(), std::uint8_t{0x40});
  buffer.insert(buffer.end(), data.begin(), data.end());

  // 50 bytes go in, the 20 of the header are not counted, and 30 is the result.
  EXPECT_EQ(Write(buffer), 30u);
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_THAT(device->Waiting(), ElementsAreArray(data));
  const auto requests = device->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, usb::RequestKind::bulkOut);
  EXPECT_EQ(requests[0].pipe, 1);
}

TEST_F(GenericChannelTest, ControlWriteSendsTheSetupPacketWithTheDataAfterIt) {
  const std::array<std::uint8_t, 8> setup = {0x40, 0x02, 0x20, 0x00, 0x00, 0x00, 0x04, 0x00};
  std::vector<std::uint8_t> buffer = Buffer(20, kControl, usb::IOCTL_VENDOR_OUT, setup);
  const std::vector<std::uint8_t> data = {0xD1, 0xD2, 0xD3, 0xD4};
  buffer.insert(buffer.end(), data.begin(), data.end());

  EXPECT_EQ(Write(buffer), 4u);
  EXPECT_THAT(device->Memory(0x20, 4), ElementsAreArray(data));
  const auto requests = device->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, usb::IOCTL_VENDOR_OUT);
  // The device gets header bytes 12 to 19 followed by the data, 8 + 4 = 12 bytes. The selector is
  // not part of that input, and the code travels as a separate field of the request.
  std::vector<std::uint8_t> expected(setup.begin(), setup.end());
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_THAT(requests[0].input, ElementsAreArray(expected));
}

TEST_F(GenericChannelTest, ControlWriteOfTheHeaderAloneSendsTheSetupPacketAndNoData) {
  const std::array<std::uint8_t, 8> setup = {0x40, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The result counts data bytes, so 0 is success here; PendingError has to be asked to tell it
  // from a failed write.
  EXPECT_EQ(Write(Buffer(20, kControl, usb::IOCTL_VENDOR_OUT, setup)), 0u);
  EXPECT_EQ(PendingError(), 0u);
  const auto requests = device->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].input.size(), 8u);
}

TEST_F(GenericChannelTest, SelectorOfThePipeOfTheOtherDirectionMovesNothing) {
  std::vector<std::uint8_t> readBuffer = Buffer(32, kBulkWrite);
  // A known bulk pipe of the other direction is passed over without an error and without a
  // request, unlike selector 0x07, which the failure table below reports as an error.
  EXPECT_EQ(Read(readBuffer), 0u);
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_EQ(Write(Buffer(32, kBulkRead)), 0u);
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_TRUE(device->Requests().empty());
}

struct FailureCase {
  const char* label;
  bool write;
  std::size_t size;
  std::uint8_t selector;
  bool deviceFails;  // the device refuses the one request
  // Separates calls turned down before the device, 0, from those the device itself refused, 1.
  std::uint32_t requests;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

class GenericFailureTest : public GenericChannelTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// 19 is one byte short of the header. Selector 0x07 names no pipe, whereas 0x22 is a valid
// identifier whose pipe the device lacks; both end in the same error.
INSTANTIATE_TEST_SUITE_P(
    Failures, GenericFailureTest,
    ::testing::Values(
        FailureCase{"WriteShorterThanTheHeader", true, 19, kBulkWrite, false, 0},
        FailureCase{"ReadShorterThanTheHeader", false, 19, kBulkRead, false, 0},
        FailureCase{"ReadOfAPipeThatDoesNotExist", false, 32, 0x07, false, 0},
        FailureCase{"WriteOfAPipeThatDoesNotExist", true, 32, 0x07, false, 0},
        // The device has no PIPE02.
        FailureCase{"ReadOfAPipeThatDoesNotOpen", false, 32, 0x22, false, 0},
        FailureCase{"ControlReadRefused", false, 32, kControl, true, 1},
        FailureCase{"BulkReadRefused", false, 32, kBulkRead, true, 1},
        FailureCase{"ControlWriteRefused", true, 32, kControl, true, 1},
        FailureCase{"BulkWriteRefused", true, 32, kBulkWrite, true, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_P(GenericFailureTest, ReportsTheDirectionsErrorAndReturnsZero) {
  const FailureCase& c = GetParam();
  // The request type's top bit gives the direction: 0xC0 reads, 0x40 writes.
  const std::array<std::uint8_t, 8> setup = {
      static_cast<std::uint8_t>(c.write ? 0x40 : 0xC0), 0x01, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> buffer =
      Buffer(c.size, c.selector, c.write ? usb::IOCTL_VENDOR_OUT : usb::IOCTL_VENDOR_IN, setup);
  if (c.deviceFails) device->Script({SimAnswer::Fail(usb::ERROR_GEN_FAILURE)});

  EXPECT_EQ(c.write ? Write(buffer) : Read(buffer), 0u);
  // Error and text depend on the direction alone, whatever the cause, so a caller cannot tell from
  // them why the transfer failed.
  if (c.write) {
    EXPECT_EQ(LastErrorId(), ErrorId(402));
    EXPECT_EQ(LastErrorText(), "Communication : write error !");
  } else {
    EXPECT_EQ(LastErrorId(), ErrorId(401));
    EXPECT_EQ(LastErrorText(), "Communication : read error !");
  }
  EXPECT_FALSE(prompter.boxes().empty());  // the export showed it
  EXPECT_EQ(device->Requests().size(), c.requests);
}

TEST_F(GenericChannelTest, TransfersOnAClosedChannelFailWithoutTheDevice) {
  // Made directly, beside the channel the fixture opened, because the exports find a channel by
  // its handle. The device is reachable, so its empty request list shows that the closed channel
  // sent nothing.
  C_GenericUsb closed;
  std::vector<std::uint8_t> buffer = Buffer(32, kBulkRead);
  EXPECT_EQ(closed.Read(buffer.data(), 32), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(401));
  EXPECT_EQ(closed.Write(buffer.data(), 32, 0), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
  EXPECT_TRUE(device->Requests().empty());
}

TEST_F(GenericChannelTest, TerminateAndCloseSucceed) {
  EXPECT_EQ(MISCTerminate(kFirstUsbHandle), 1);
  EXPECT_EQ(MISCCloseComm(kFirstUsbHandle), 1);
  EXPECT_EQ(PendingError(), 0u);
}

// Every generic type opens the same channel class on its own interface class.
class GenericTypeTest : public GusbTest, public ::testing::WithParamInterface<std::uint16_t> {};

INSTANTIATE_TEST_SUITE_P(Types, GenericTypeTest,
                         ::testing::Values(kUsbTypeGeneric3, kUsbTypeGeneric4, kUsbTypeGeneric8,
                                           kUsbTypeGeneric9),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

TEST_P(GenericTypeTest, OpensAGenericChannelThatMovesBulkData) {
  auto device = AddDevice<SimGenericUsbDevice>(GetParam());
  ASSERT_EQ(MISCUsbEnum(GetParam()), 1u);
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);
  EXPECT_NE(dynamic_cast<C_GenericUsb*>(CChannelTable::Instance().FindChannel(kFirstUsbHandle)),
            nullptr);
  std::vector<std::uint8_t> out = Buffer(20, kBulkWrite);
  out.push_back(0x5A);
  // 20 header bytes and 1 of data: the result is 1. The device keeps that byte for the next bulk
  // read.
  EXPECT_EQ(MISCWriteComm(kFirstUsbHandle, out.data(), 21, 0), 1u);
  // 20 bytes is the smallest buffer a read accepts, since the header must fit even though one byte
  // comes back, over byte 0.
  std::vector<std::uint8_t> in = Buffer(20, kBulkRead);
  EXPECT_EQ(MISCReadComm(kFirstUsbHandle, in.data(), 20), 1u);
  EXPECT_EQ(in[0], 0x5A);
}

}  // namespace
}  // namespace brevix::comm::test
