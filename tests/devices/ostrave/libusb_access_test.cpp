// The real transport, libusb_access.cpp, over a strict fake device below
// libusb's API (fake_libusb.h): finding and opening devices, claiming
// past a kernel driver, exchanges whose replies must be read before more
// goes out, time-outs, a device that vanishes, and a CH341A session on
// top. Every test ends with nothing open, allocated or in flight.
#include "devices/ostrave/libusb_access.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch347_link.h"
#include "devices/ostrave/ft232h_link.h"
#include "devices/ostrave/ostrave.h"
#include "devices/ostrave/usb_session.h"
#include "devices/sim/spi_flash_chip.h"
#include "devices/usb/ch341a_protocol.h"
#include "devices/usb/ch347_protocol.h"
#include "devices/usb/ft232h_protocol.h"
#include "tests/devices/chip_files.h"
#include "tests/devices/ostrave/fake_libusb.h"
#include "tests/support/sim_settings.h"

namespace brevix::ostrave {
namespace {

using Bytes = std::vector<std::uint8_t>;
using usb::UsbStatus;
using std::chrono::milliseconds;
namespace ch341a = usb::ch341a;

constexpr usb::UsbId kCh341a{ch341a::kVendorId, ch341a::kSpiModeProductId};
constexpr std::uint64_t k128K = 128 * 1024;
constexpr milliseconds kShort{50};

class LibusbAccessTest : public ::testing::Test {
 protected:
  LibusbAccessTest() {
    test::fakeusb::reset();
    path_ = dir_.file("chip.bin");
    test::writeChipFile(path_, k128K, 0xFF);
    test::writeBytes(path_, 0x4000, test::pattern(8192, 3));
    sim::ChipOptions options;
    options.status = 0;
    std::string error;
    chip_ = sim::SpiFlashChip::open(path_, options, &error);
    EXPECT_TRUE(chip_) << error;
  }

  void TearDown() override {
    access_.reset();
    test::fakeusb::Counts c = test::fakeusb::counts();
    EXPECT_EQ(c.contexts, 0);
    EXPECT_EQ(c.openHandles, 0);
    EXPECT_EQ(c.claimed, 0);
    EXPECT_EQ(c.liveTransfers, leftToLibusb_);
    EXPECT_EQ(c.transfersInFlight, 0);
    EXPECT_EQ(c.freedInFlight, 0);
  }

  std::size_t attach(test::fakeusb::DeviceSetup setup = {}) {
    if (setup.socket == nullptr) setup.socket = chip_.get();
    return test::fakeusb::attach(setup);
  }
  LibusbAccess& access() {
    if (!access_) {
      std::string error;
      access_ = LibusbAccess::create(error, [this](const std::string& w) { warnings_.push_back(w); });
      EXPECT_TRUE(access_) << error;
    }
    return *access_;
  }
  std::unique_ptr<usb::UsbHandle> openClaimed(int index = 0) {
    UsbStatus status = UsbStatus::Failed;
    auto handle = access().open(kCh341a, index, status);
    EXPECT_EQ(status, UsbStatus::Ok);
    if (handle) {
      EXPECT_EQ(handle->claimInterface(0), UsbStatus::Ok);
    }
    return handle;
  }
  std::unique_ptr<UsbSession> session() {
    UsbStatus status = UsbStatus::Failed;
    auto handle = access().open(kCh341a, 0, status);
    if (!handle) return nullptr;
    auto link = std::make_shared<Ch341aLink>(std::move(handle));
    EXPECT_EQ(link->start(), UsbStatus::Ok);
    return std::make_unique<UsbSession>(std::move(link), true, kCh341aProgrammer.tag);
  }
  // A fast read of `n` bytes at `address`, as one exchange.
  // Its replies stay in batch_ until the next one.
  usb::BulkExchange readExchange(std::uint32_t address, std::size_t n, Bytes& into) {
    Ch341aBatch& batch = batch_;
    batch.clear();
    into.assign(n, 0);
    const std::uint8_t command[] = {0x0B, static_cast<std::uint8_t>(address >> 16),
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address), 0xFF};
    batch.pins({0xB7, 0xB6});
    batch.stream(command, nullptr, sizeof command);
    batch.stream(nullptr, into.data(), n);
    return batch.exchange();
  }

  test::TempDir dir_;
  std::string path_;
  std::unique_ptr<sim::SpiFlashChip> chip_;
  std::unique_ptr<LibusbAccess> access_;
  std::vector<std::string> warnings_;
  Ch341aBatch batch_;
  // Transfers an exchange had to leave to libusb: never freed under it.
  int leftToLibusb_ = 0;
};

TEST_F(LibusbAccessTest, CountsAndOpensTheDevicesOfAnIdInTheirOrder) {
  attach();
  attach({0x046D, 0xC52B});  // not a CH341A
  test::fakeusb::DeviceSetup locked;
  locked.openError = LIBUSB_ERROR_ACCESS;
  attach(locked);
  EXPECT_EQ(access().count(kCh341a), 2);
  UsbStatus status = UsbStatus::Failed;
  EXPECT_TRUE(access().open(kCh341a, 0, status));
  EXPECT_EQ(status, UsbStatus::Ok);
  EXPECT_FALSE(access().open(kCh341a, 1, status));
  EXPECT_EQ(status, UsbStatus::NoAccess);
  EXPECT_FALSE(access().open(kCh341a, 2, status));
  EXPECT_EQ(status, UsbStatus::NotFound);
}

// libusb lists devices in an order of its own, which changes as devices
// come and go; where each is plugged (bus, then ports) does not, so the
// same programmer keeps its number.
TEST_F(LibusbAccessTest, DevicesAreNumberedByWhereTheyArePluggedNotByLibusbsList) {
  struct Plugged {
    std::uint8_t bus;
    std::uint8_t ports[3];
    int openError;  // tells the devices apart
    UsbStatus opened;
  };
  const Plugged top{1, {3}, 0, UsbStatus::Ok};
  const Plugged hub{1, {1, 2}, LIBUSB_ERROR_ACCESS, UsbStatus::NoAccess};
  const Plugged other{2, {1}, LIBUSB_ERROR_BUSY, UsbStatus::Busy};
  const std::vector<std::vector<Plugged>> listOrders = {
      {top, hub, other}, {other, top, hub}, {hub, other, top}};
  for (const auto& order : listOrders) {
    access_.reset();
    test::fakeusb::reset();
    for (const Plugged& p : order) {
      test::fakeusb::DeviceSetup setup;
      setup.busNumber = p.bus;
      std::copy(std::begin(p.ports), std::end(p.ports), setup.ports);
      setup.openError = p.openError;
      attach(setup);
    }
    int index = 0;
    for (const Plugged& expected : {hub, top, other}) {
      UsbStatus status = UsbStatus::Failed;
      auto handle = access().open(kCh341a, index, status);
      EXPECT_EQ(status, expected.opened) << "device " << index;
      handle.reset();
      ++index;
    }
  }
}

struct ClaimCase {
  const char* what;
  bool kernelDriver;
  bool detachFails;
  bool claimBusy;
  UsbStatus claim;
  int detached;
  int attachedAtClose;
  const char* warning;  // empty: none
};

class LibusbClaims : public LibusbAccessTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(LibusbClaims, DetachWhatTheyCanAndWarnWhenADriverHoldsOn) {
  const ClaimCase& c = GetParam();
  test::fakeusb::DeviceSetup setup;
  setup.kernelDriver = c.kernelDriver;
  setup.detachFails = c.detachFails;
  setup.claimBusy = c.claimBusy;
  attach(setup);
  UsbStatus status = UsbStatus::Failed;
  auto handle = access().open(kCh341a, 0, status);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->claimInterface(0), c.claim);
  EXPECT_EQ(test::fakeusb::counts().driversDetached, c.detached);
  handle.reset();
  EXPECT_EQ(test::fakeusb::counts().driversAttached, c.attachedAtClose);
  if (std::string(c.warning).empty()) {
    EXPECT_TRUE(warnings_.empty());
  } else {
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], c.warning);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Usb, LibusbClaims,
    ::testing::Values(
        ClaimCase{"NoDriver", false, false, false, UsbStatus::Ok, 0, 0, ""},
        ClaimCase{"DriverLetsGo", true, false, false, UsbStatus::Ok, 1, 1, ""},
        ClaimCase{"DriverHoldsOn", true, true, false, UsbStatus::Ok, 0, 0,
                  "cannot detach the kernel driver from interface 0 (Operation not supported or "
                  "unimplemented on this platform); trying to claim it anyway"},
        ClaimCase{"ClaimedElsewhere", false, false, true, UsbStatus::Busy, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// Reads and programs of a whole session: thousands of IN transfers, 32
// queued at a time, each taken before the device may go on.
TEST_F(LibusbAccessTest, ACh341aSessionReadsAndProgramsOverTheStrictDevice) {
  attach();
  auto s = session();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->selfTest());
  ASSERT_TRUE(s->setFlashInfo(5, 0));
  Bytes got(8192);
  int n = 0;
  ASSERT_TRUE(s->read(0x4000, got.data(), 8192, n));
  EXPECT_EQ(n, 8192);
  EXPECT_EQ(got, test::pattern(8192, 3));
  Bytes image = test::pattern(8192, 4);
  ASSERT_TRUE(s->program(0x8000, image.data(), 8192, n));
  EXPECT_EQ(test::readBytes(path_, 0x8000, 8192), image);
  EXPECT_GT(test::fakeusb::counts().asyncIn, 2 * 32);
}

// A device whose IN endpoint never answers: the exchange ends at its
// time-out with nothing left in flight. The reply it kept then blocks
// further OUT traffic until the host reads it off.
TEST_F(LibusbAccessTest, ADeviceThatNeverAnswersTimesOutAndItsReplyMustBeReadOff) {
  std::size_t device = attach();
  auto handle = openClaimed();
  ASSERT_TRUE(handle);
  test::fakeusb::setMute(device, true);
  Bytes got;
  usb::BulkExchange x = readExchange(0x4000, 100, got);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(handle->exchange(x, kShort), UsbStatus::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(test::fakeusb::counts().transfersInFlight, 0);

  test::fakeusb::setMute(device, false);
  const std::uint8_t release[] = {0xAB, 0xB7, 0x40, 0x20};
  EXPECT_EQ(handle->bulkWrite(ch341a::kBulkOut, release, sizeof release, kShort),
            UsbStatus::Timeout);
  std::uint8_t stale[32];
  std::size_t staleBytes = 0;
  EXPECT_EQ(handle->bulkRead(ch341a::kBulkIn, stale, sizeof stale, staleBytes, kShort),
            UsbStatus::Ok);
  EXPECT_GT(staleBytes, 0u);
  EXPECT_EQ(handle->bulkRead(ch341a::kBulkIn, stale, sizeof stale, staleBytes, kShort),
            UsbStatus::Timeout);
  usb::BulkExchange again = readExchange(0x4000, 100, got);
  ASSERT_EQ(handle->exchange(again, milliseconds(1000)), UsbStatus::Ok);
  EXPECT_EQ(batch_.replies().in.size(), 105u);
}

// A host controller that keeps the transfers of an exchange even past
// their cancel: the exchange gives up after its grace and says the time-out
// it ran into, not a failure of the transfer; the session says the
// programmer does not answer. Its transfers stay with libusb, never freed
// under it, and end once the controller lets go.
TEST_F(LibusbAccessTest, AnExchangeWhoseTransfersNeverComeBackIsATimeOut) {
  std::size_t device = attach();
  auto s = session();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->setFlashInfo(5, 0));
  test::fakeusb::setHung(device, true);
  Bytes got(4096, 0xA5);
  int n = 0;
  EXPECT_FALSE(s->read(0x4000, got.data(), 4096, n));
  EXPECT_EQ(s->lastError().code, OSTRAVE_ERROR_DEVICE);
  EXPECT_NE(s->lastError().text.find("(time-out)"), std::string::npos) << s->lastError().text;
  EXPECT_GT(test::fakeusb::counts().transfersInFlight, 0);
  EXPECT_EQ(test::fakeusb::counts().freedInFlight, 0);

  test::fakeusb::setHung(device, false);
  for (int i = 0; i < 100 && test::fakeusb::counts().transfersInFlight > 0; ++i) {
    timeval slice{0, 10000};
    libusb_handle_events_timeout_completed(nullptr, &slice, nullptr);
  }
  EXPECT_EQ(test::fakeusb::counts().transfersInFlight, 0);
  leftToLibusb_ = test::fakeusb::counts().liveTransfers;
  EXPECT_GT(leftToLibusb_, 0);
}

// The device goes in the middle of an exchange: every transfer ends, the
// exchange says the device is gone, and so does everything after it.
TEST_F(LibusbAccessTest, ADeviceThatVanishesMidExchangeEndsItAsGone) {
  std::size_t device = attach();
  auto handle = openClaimed();
  ASSERT_TRUE(handle);
  test::fakeusb::unplugAfter(device, 10);
  Bytes got;
  usb::BulkExchange x = readExchange(0, 2048, got);
  EXPECT_EQ(handle->exchange(x, milliseconds(1000)), UsbStatus::NoDevice);
  EXPECT_EQ(test::fakeusb::counts().transfersInFlight, 0);
  usb::BulkExchange after = readExchange(0, 16, got);
  EXPECT_EQ(handle->exchange(after, milliseconds(1000)), UsbStatus::NoDevice);
  usb::UsbId id{};
  EXPECT_EQ(handle->deviceDescriptor(id, kShort), UsbStatus::NoDevice);
  EXPECT_EQ(access().count(kCh341a), 0);
}

// A read brings its window ahead; the device goes before the window is
// in, though after the bytes asked for: the read fails with none of them,
// and nothing of the window answers the next read.
TEST_F(LibusbAccessTest, AReadWhoseWindowAnUnplugCutsGivesNoByteAndKeepsNone) {
  std::size_t device = attach();
  auto s = session();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->setFlashInfo(5, 0));
  test::fakeusb::unplugAfter(device, 1000);  // of the window's 1586 stream packets
  Bytes got(8192, 0xA5);
  int n = 0;
  EXPECT_FALSE(s->read(0x4000, got.data(), 8192, n));
  EXPECT_EQ(got, Bytes(8192, 0xFF));
  EXPECT_FALSE(s->read(0x6000, got.data(), 8192, n));
  EXPECT_EQ(test::fakeusb::counts().transfersInFlight, 0);
}

// Unplugged between transfers, the device is found gone without one (its
// file's requests fail): the next read, which what was brought could have
// answered, fails instead.
TEST_F(LibusbAccessTest, ADeviceUnpluggedBetweenTransfersIsSeenGoneWithoutOne) {
  std::size_t device = attach();
  {
    auto handle = openClaimed();
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->stillAttached());
  }
  auto s = session();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->setFlashInfo(5, 0));
  Bytes got(8192);
  int n = 0;
  ASSERT_TRUE(s->read(0x4000, got.data(), 8192, n));
  test::fakeusb::unplug(device);
  got.assign(8192, 0xA5);
  EXPECT_FALSE(s->read(0x4000, got.data(), 8192, n));
  EXPECT_EQ(got, Bytes(8192, 0xFF));
}

// The device descriptor comes from the device; a clone that stalls the
// version request still passes the self-test.
TEST_F(LibusbAccessTest, TheSelfTestAsksTheDescriptorAndLivesWithoutTheVersion) {
  test::fakeusb::DeviceSetup clone;
  clone.stallsVersion = true;
  attach(clone);
  {
    auto handle = openClaimed();
    ASSERT_TRUE(handle);
    usb::UsbId id{};
    ASSERT_EQ(handle->deviceDescriptor(id, kShort), UsbStatus::Ok);
    EXPECT_EQ(id.vendor, kCh341a.vendor);
    EXPECT_EQ(id.product, kCh341a.product);
  }
  auto s = session();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->selfTest());
}

// A CH347 over the strict fake: frames in transfers of their own, the
// answers taken through full-size IN buffers. One that answers as loosely
// as the public drivers allow (a status byte that is not 0x00, a read in
// frames of 200 bytes) works alike, and the oddities are said once.
class LibusbCh347 : public LibusbAccessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LibusbCh347, ASessionBurnsAndReadsBackHoweverLooselyTheDeviceAnswers) {
  const bool loose = GetParam();
  test::fakeusb::DeviceSetup setup;
  setup.product = usb::ch347::kCh347tProductId;
  setup.engine = test::fakeusb::Engine::Ch347;
  setup.looseReplies = loose;
  attach(setup);
  const test::SimSettings debug({{test::SimSetting::debug, "1"}});  // the library's lines on stderr
  ::testing::internal::CaptureStderr();
  {
    UsbStatus status = UsbStatus::Failed;
    auto handle = access().open({usb::ch347::kVendorId, usb::ch347::kCh347tProductId}, 0, status);
    ASSERT_TRUE(handle);
    auto link = std::make_shared<Ch347Link>(std::move(handle), usb::ch347::kCh347tProductId, 1);
    ASSERT_EQ(link->start(), UsbStatus::Ok) << "the set-up's answer was refused";
    UsbSession s(std::move(link), true, kCh347Programmer.tag);
    EXPECT_TRUE(s.selfTest());
    ASSERT_TRUE(s.setFlashInfo(5, 0));
    Bytes got(8192);
    int n = 0;
    ASSERT_TRUE(s.read(0x4000, got.data(), 8192, n));
    EXPECT_EQ(got, test::pattern(8192, 3));
    Bytes image = test::pattern(8192, 6);
    ASSERT_TRUE(s.program(0x8000, image.data(), 8192, n));
    EXPECT_EQ(test::readBytes(path_, 0x8000, 8192), image);
    ASSERT_TRUE(s.read(0x8000, got.data(), 8192, n));
    EXPECT_EQ(got, image);
    s.close();
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  auto times = [&](const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = said.find(what); at != std::string::npos; at = said.find(what, at + 1))
      ++count;
    return count;
  };
  EXPECT_EQ(times("status byte other than 00h"), loose ? 1u : 0u) << said;
  EXPECT_EQ(times("frames of other lengths"), loose ? 1u : 0u) << said;
}

INSTANTIATE_TEST_SUITE_P(Usb, LibusbCh347, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "loose" : "strict"; });

// An FTDI channel over the strict fake: its vendor requests on the control
// endpoint, the command stream while IN transfers of whole packets wait,
// the status bytes of each packet dropped. One that sends the status bytes
// alone before its data and the data in short packets, as its latency
// timer does at a slow clock, works alike.
class LibusbFt232h : public LibusbAccessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LibusbFt232h, ASessionBurnsAndReadsBackHoweverTheChannelPacketsItsData) {
  test::fakeusb::DeviceSetup setup;
  setup.vendor = usb::ft232h::kVendorId;
  setup.product = usb::ft232h::kFt232hProductId;
  setup.engine = test::fakeusb::Engine::Ft232h;
  setup.looseReplies = GetParam();
  attach(setup);
  UsbStatus status = UsbStatus::Failed;
  auto handle = access().open({usb::ft232h::kVendorId, usb::ft232h::kFt232hProductId}, 0, status);
  ASSERT_TRUE(handle);
  auto link = std::make_shared<Ft232hLink>(std::move(handle), usb::ft232h::kFt232hProductId,
                                           usb::ft232h::kChannelA, 0);
  ASSERT_EQ(link->start(), UsbStatus::Ok);
  UsbSession s(std::move(link), true, kFt232hProgrammer.tag);
  EXPECT_TRUE(s.selfTest());
  ASSERT_TRUE(s.setFlashInfo(5, 0));
  Bytes got(8192);
  int n = 0;
  ASSERT_TRUE(s.read(0x4000, got.data(), 8192, n));
  EXPECT_EQ(got, test::pattern(8192, 3));
  Bytes image = test::pattern(8192, 8);
  ASSERT_TRUE(s.program(0x8000, image.data(), 8192, n));
  EXPECT_EQ(test::readBytes(path_, 0x8000, 8192), image);
  ASSERT_TRUE(s.read(0x8000, got.data(), 8192, n));
  EXPECT_EQ(got, image);
  s.close();
}

INSTANTIATE_TEST_SUITE_P(Usb, LibusbFt232h, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "loose" : "packets_as_they_fill"; });

}  // namespace
}  // namespace brevix::ostrave
