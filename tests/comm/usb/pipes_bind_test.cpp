// Which identifiers each pipe class accepts, and the name and access a
// bind gives; opening and closing on a virtual device.
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "tests/comm/usb/usb_test_support.h"

namespace brevix::comm::test {
namespace {

using PipeFactory = std::function<std::unique_ptr<C_UsbPipe>()>;

// Checks the pipe classes in two stages: Bind, which settles name and access from the path and
// identifier alone, and Open and Close, which need a virtual device. Make wraps a class in a
// factory, so that different pipe types fit into one table and each case gets a fresh object.
// PipeOpenTest registers its device first, then binds and opens in that order. Once a pipe is open
// its binding is fixed until it is closed.
template <typename Pipe>
PipeFactory Make() {
  return [] { return std::make_unique<Pipe>(); };
}

struct BindCase {
  const char* label;
  PipeFactory make;
  std::uint32_t pipeId;
  // The value Bind returns: 1 for accepted, 0 for refused. For a refusal the two fields below are
  // placeholders that the test does not compare.
  std::int32_t bound;
  const char* suffix;  // appended to the device path (accepted binds)
  std::uint32_t access;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const BindCase& c, std::ostream* out) { *out << c.label; }

class PipeBindTest : public ::testing::TestWithParam<BindCase> {};

constexpr std::uint32_t kReadWrite = usb::GENERIC_READ | usb::GENERIC_WRITE;

// Bulk identifiers 32 to 35 map to PIPE00 to PIPE03, the identifier minus 32, with even ones for
// reading and odd ones for writing. Cases 31 and 36 test just outside both ends of that range. The
// interrupt and isochronous classes appear only with identifiers they refuse.
INSTANTIATE_TEST_SUITE_P(
    Classes, PipeBindTest,
    ::testing::Values(
        BindCase{"Control0", Make<C_UsbControlPipe>(), 0, 1, "", kReadWrite},
        BindCase{"ControlRefuses1", Make<C_UsbControlPipe>(), 1, 0, "", 0},
        BindCase{"ControlRefuses32", Make<C_UsbControlPipe>(), 32, 0, "", 0},
        BindCase{"Pdiusbd12Control1", Make<C_UsbControlPDIUSBD12Pipe>(), 1, 1, "", kReadWrite},
        BindCase{"Pdiusbd12ControlRefuses0", Make<C_UsbControlPDIUSBD12Pipe>(), 0, 0, "", 0},
        BindCase{"Bulk32", Make<C_UsbBulkPipe>(), 32, 1, "\\PIPE00", usb::GENERIC_READ},
        BindCase{"Bulk33", Make<C_UsbBulkPipe>(), 33, 1, "\\PIPE01", usb::GENERIC_WRITE},
        BindCase{"Bulk34", Make<C_UsbBulkPipe>(), 34, 1, "\\PIPE02", usb::GENERIC_READ},
        BindCase{"Bulk35", Make<C_UsbBulkPipe>(), 35, 1, "\\PIPE03", usb::GENERIC_WRITE},
        BindCase{"BulkRefuses36", Make<C_UsbBulkPipe>(), 36, 0, "", 0},
        BindCase{"BulkRefuses31", Make<C_UsbBulkPipe>(), 31, 0, "", 0},
        BindCase{"BulkRefuses0", Make<C_UsbBulkPipe>(), 0, 0, "", 0},
        BindCase{"InterruptRefuses32", Make<C_UsbInterruptPipe>(), 32, 0, "", 0},
        BindCase{"InterruptRefuses0", Make<C_UsbInterruptPipe>(), 0, 0, "", 0},
        BindCase{"IsochronousRefuses33", Make<C_UsbIsochronousPipe>(), 33, 0, "", 0},
        BindCase{"IsochronousRefuses1", Make<C_UsbIsochronousPipe>(), 1, 0, "", 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_P(PipeBindTest, AcceptsOnlyItsIdentifiers) {
  const BindCase& c = GetParam();
  const std::unique_ptr<C_UsbPipe> pipe = c.make();
  const std::string path = "\\\\?\\virtual#9#{X}";
  EXPECT_EQ(pipe->Bind(path, c.pipeId), c.bound);
  if (c.bound == 1) {
    EXPECT_EQ(pipe->Name(), path + c.suffix);
    EXPECT_EQ(pipe->Access(), c.access);
  }
  // Holds for accepted binds as well: binding records where to go but opens nothing, which is why
  // a made-up path will do here.
  EXPECT_EQ(pipe->IsOpen(), 0);
  EXPECT_EQ(pipe->GetHandle(), usb::INVALID_HANDLE_VALUE);
}

class PipeOpenTest : public UsbTest {};

TEST_F(PipeOpenTest, OpensTheNamedPipeAndRefusesToRebindWhileOpen) {
  const auto device = AddDevices(1).front();
  C_UsbBulkPipe pipe;
  ASSERT_EQ(pipe.Bind(registrations[0].devicePath(), kBulkWritePipeId), 1);
  ASSERT_EQ(pipe.Open(), 1);
  EXPECT_NE(pipe.GetHandle(), usb::INVALID_HANDLE_VALUE);
  EXPECT_EQ(pipe.Open(), 1);  // already open: the same handle
  const usb::Handle handle = pipe.GetHandle();
  EXPECT_EQ(pipe.GetHandle(), handle);

  // A refused bind must also leave name and access untouched. Otherwise they would describe the
  // read pipe while the open handle still belongs to the write pipe.
  EXPECT_EQ(pipe.Bind(registrations[0].devicePath(), kBulkReadPipeId), 0);
  EXPECT_EQ(pipe.Access(), usb::GENERIC_WRITE);
  EXPECT_EQ(pipe.Name(), registrations[0].devicePath() + "\\PIPE01");

  // The handle goes to the write pipe: a write reaches PIPE01.
  std::uint32_t written = 0;
  const std::uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(pipe.Write(data, 3, &written), 1);
  ASSERT_EQ(device->Seen().size(), 1u);
  EXPECT_EQ(device->Seen()[0]->pipe(), 1);

  EXPECT_EQ(pipe.Close(), 1);
  EXPECT_EQ(pipe.IsOpen(), 0);
  EXPECT_EQ(pipe.GetHandle(), usb::INVALID_HANDLE_VALUE);
  // Closing a pipe that is already closed counts as success.
  EXPECT_EQ(pipe.Close(), 1);
  // No new Bind is needed, because the pipe keeps its name across the close.
  EXPECT_EQ(pipe.Open(), 1);  // open and close alternate
}

TEST_F(PipeOpenTest, OpenFailsWhenTheDeviceRefusesThePipe) {
  const auto device = AddDevices(1).front();
  // Pipe 0 is PIPE00, the one that the read identifier binds to.
  device->RefusePipe(0);
  C_UsbBulkPipe refused;
  // Succeeds despite the refusal, since the device is not asked until Open.
  ASSERT_EQ(refused.Bind(registrations[0].devicePath(), kBulkReadPipeId), 1);
  EXPECT_EQ(refused.Open(), 0);
  EXPECT_EQ(refused.IsOpen(), 0);

  C_UsbControlPipe unbound;  // empty name: nothing to open
  EXPECT_EQ(unbound.Open(), 0);
}

}  // namespace
}  // namespace brevix::comm::test
