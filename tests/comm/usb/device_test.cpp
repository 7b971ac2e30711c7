// The device object: pipes by identifier, open and close of the listed
// pipes, bulk transfers through pipes 0x20 and 0x21, the parent walk.
#include <gmock/gmock.h>

#include <ostream>

#include "comm/core/cfgmgr_lib.h"
#include "tests/comm/usb/usb_test_support.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;

// Builds the device object by hand from a registration instead of through MISCUsbEnum, so the
// tests drive CUsbComm itself. The device hangs below a hub, which gives the parent walk one level
// to climb.
class UsbDeviceTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    hub = platform::virtualDeviceTree().add("usbb-test-hub");
    device = AddDevices(1, kTestType, hub).front();
    dev = std::make_unique<CUsbComm>(registrations[0].devicePath(),
                                     usb::SP_DEVINFO_DATA{sizeof(usb::SP_DEVINFO_DATA),
                                                          ClassOf(kTestType),
                                                          registrations[0].devInst(), 0});
  }

  platform::DevInst hub = 0;
  std::shared_ptr<TestDevice> device;
  std::unique_ptr<CUsbComm> dev;
};

TEST_F(UsbDeviceTest, CreatesEachPipeOnceAndOnlyForKnownIdentifiers) {
  C_UsbPipe* control = dev->Pipe(kControlPipeId);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(dev->Pipe(kControlPipeId), control);
  EXPECT_NE(dynamic_cast<C_UsbControlPDIUSBD12Pipe*>(dev->Pipe(kPdiusbd12ControlPipeId)),
            nullptr);
  for (std::uint32_t id : {0x20u, 0x21u, 0x22u, 0x23u}) {
    EXPECT_NE(dynamic_cast<C_UsbBulkPipe*>(dev->Pipe(id)), nullptr) << id;
  }
  for (std::uint32_t id : {2u, 0x1Fu, 0x24u, 0xFFFFFFFFu}) {
    EXPECT_EQ(dev->Pipe(id), nullptr) << id;
  }
  // The bulk pipe's number is its identifier less 0x20: 0x21 gives PIPE01.
  EXPECT_EQ(dev->Pipe(kBulkWritePipeId)->Name(), registrations[0].devicePath() + "\\PIPE01");
}

TEST_F(UsbDeviceTest, OpenNeedsEveryListedPipeAndCloseDestroysThem) {
  dev->AddPipeIds({kControlPipeId, kBulkReadPipeId, kBulkWritePipeId});
  ASSERT_EQ(dev->Open(), 1);
  EXPECT_EQ(dev->IsOpen(), 1);
  C_UsbPipe* before = dev->Pipe(kBulkReadPipeId);
  EXPECT_EQ(before->IsOpen(), 1);
  EXPECT_NE(dev->Handle(), usb::INVALID_HANDLE_VALUE);
  // Handle answers with that of the control pipe, which is first in the list.
  EXPECT_EQ(dev->Handle(), dev->Pipe(kControlPipeId)->GetHandle());

  EXPECT_EQ(dev->Close(), 1);
  EXPECT_EQ(dev->IsOpen(), 0);
  EXPECT_EQ(dev->Handle(), usb::INVALID_HANDLE_VALUE);

  device->RefusePipe(1);  // PIPE01
  // A failed Open is not rolled back: pipes ahead of the refused one stay open, so a result of 0
  // does not mean that everything is closed.
  EXPECT_EQ(dev->Open(), 0);
  EXPECT_EQ(dev->Pipe(kControlPipeId)->IsOpen(), 1);  // opened before the refusal
  EXPECT_EQ(dev->Pipe(kBulkWritePipeId)->IsOpen(), 0);
}

TEST_F(UsbDeviceTest, PipeListKeepsEachIdentifierOnceInItsFirstOrder) {
  dev->AddPipeIds({kControlPipeId, kBulkReadPipeId, kBulkWritePipeId});
  dev->AddPipeIds({kControlPipeId, kBulkReadPipeId, kBulkWritePipeId});
  dev->AddPipeIds({kPdiusbd12ControlPipeId, kControlPipeId});
  // The second call adds nothing; the third adds 1 at the end and drops the repeated 0. The order
  // counts, since pipes open in it and DevIoCtrl uses the first.
  EXPECT_THAT(dev->PipeIds(), ElementsAre(0u, 0x20u, 0x21u, 1u));
}

TEST_F(UsbDeviceTest, EmptyPipeListOpensNothing) {
  // With no pipe to fail, Open succeeds, yet the device is not open: the result of Open alone does
  // not show that a transfer can work.
  EXPECT_EQ(dev->Open(), 1);
  EXPECT_EQ(dev->IsOpen(), 0);
  EXPECT_EQ(dev->Handle(), usb::INVALID_HANDLE_VALUE);
  std::uint32_t returned = 5;
  EXPECT_EQ(dev->DevIoCtrl(usb::IOCTL_VENDOR_IN, nullptr, 0, nullptr, 0, &returned), 0);
}

TEST_F(UsbDeviceTest, BulkTransfersOpenTheirPipeOnDemand) {
  dev->AddPipeIds({kControlPipeId});  // a handle-only channel's list
  std::uint8_t buffer[10] = {};
  std::uint32_t count = 0;
  EXPECT_EQ(dev->BulkRead(buffer, 10, &count), 0);  // device closed
  EXPECT_TRUE(device->Seen().empty());

  ASSERT_EQ(dev->Open(), 1);
  // Pipe 0x20 is not in the list, so this call has to open it; that needs an open device, as the
  // failed read above shows.
  EXPECT_EQ(dev->BulkRead(buffer, 10, &count), 1);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(dev->BulkWrite(buffer, 4, &count), 1);
  EXPECT_EQ(count, 4u);
  const auto seen = device->Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->kind(), usb::RequestKind::bulkIn);
  EXPECT_EQ(seen[0]->pipe(), 0);
  EXPECT_EQ(seen[1]->kind(), usb::RequestKind::bulkOut);
  EXPECT_EQ(seen[1]->pipe(), 1);

  device->RefusePipe(0);
  // The close is needed because the read above opened pipe 0x20, and a refusal acts when a pipe is
  // opened. The list names the control pipe alone, so Open still succeeds.
  dev->Close();
  ASSERT_EQ(dev->Open(), 1);
  EXPECT_EQ(dev->BulkRead(buffer, 10, &count), 0);  // PIPE00 does not open
}

TEST_F(UsbDeviceTest, DevIoCtrlGoesToTheFirstListedPipe) {
  dev->AddPipeIds({kPdiusbd12ControlPipeId, kPdiusbd12ReadPipeId, kPdiusbd12WritePipeId});
  // Setup packet with value 0x1234 and index 2. Byte 4 is the index's low byte; it reaches the
  // device as 0x06, which shows that the call went through pipe 1 and not the plain control pipe.
  std::uint8_t input[8] = {0x40, 0x01, 0x34, 0x12, 0x02, 0x00, 0x00, 0x00};
  std::uint32_t returned = 0;
  EXPECT_EQ(dev->DevIoCtrl(0x8000200C, input, 8, nullptr, 0, &returned), 0);  // closed
  ASSERT_EQ(dev->Open(), 1);
  EXPECT_EQ(dev->DevIoCtrl(0x8000200C, input, 8, nullptr, 0, &returned), 1);
  ASSERT_EQ(device->Seen().size(), 1u);
  // Pipe 1 rewrote the request.
  EXPECT_EQ(device->Seen()[0]->input()[4], 0x06);
}

struct ParentCase {
  const char* label;
  std::int32_t levels;
  std::int32_t result;
  int expected;  // 0 the device, 1 the hub, -1 the output unchanged
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ParentCase& c, std::ostream* out) { *out << c.label; }

class ParentWalkTest : public UsbDeviceTest, public ::testing::WithParamInterface<ParentCase> {};

// The hub was added without a parent, so level 1 is the last that exists and level 2 already
// fails. A failed walk leaves the output alone.
INSTANTIATE_TEST_SUITE_P(
    Levels, ParentWalkTest,
    ::testing::Values(ParentCase{"ZeroLevelsIsTheDevice", 0, 1, 0},
                      ParentCase{"OneLevelIsTheHub", 1, 1, 1},
                      ParentCase{"PastTheRootFails", 2, 0, -1},
                      ParentCase{"FarPastTheRootFails", 1000, 0, -1},
                      ParentCase{"NegativeLevelsFail", -1, 0, -1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_P(ParentWalkTest, WalksUpTheDeviceTree) {
  std::uint32_t out = 0xABCDEF;
  EXPECT_EQ(dev->ParentDevInst(GetParam().levels, &out), GetParam().result);
  const std::uint32_t expected = GetParam().expected == 0   ? registrations[0].devInst()
                                 : GetParam().expected == 1 ? hub
                                                            : 0xABCDEF;
  EXPECT_EQ(out, expected);
}

TEST_F(UsbDeviceTest, ParentWalkNeedsAnOutputAndTheConfigurationManager) {
  EXPECT_EQ(dev->ParentDevInst(0, nullptr), 0);
  CCfgMgrLib::Instance().Unload();
  std::uint32_t out = 7;
  EXPECT_EQ(dev->ParentDevInst(0, &out), 0);
  EXPECT_EQ(out, 7u);
  // The library object is shared by the whole process, so it is loaded again before the test ends;
  // the checks above are EXPECTs, which do not skip this line when they fail.
  CCfgMgrLib::Instance().Load();
  EXPECT_EQ(dev->ParentDevInst(0, &out), 1);
}

}  // namespace
}  // namespace brevix::comm::test
