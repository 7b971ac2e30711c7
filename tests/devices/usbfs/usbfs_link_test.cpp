// The USB link itself, through the real back ends and the system's libusb
// over emulated devices: faults of the link, each with a clear error and
// no false success, and the programmer usable after a replug; devices that
// come and go through udev's events; what auto picks; a serial-mode board;
// a node without permission; the modelled cost of each connection; replies
// as loose as the public drivers take.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "devices/sim/model_report.h"
#include "tests/devices/usbfs/emulated_bus.h"

namespace brevix::test {
namespace {

class UsbLink : public OstraveFixture, public ::testing::WithParamInterface<BackendUnderTest> {
 protected:
  BackendUnderTest backend() const override { return GetParam(); }

  // A setting read at plug-in takes effect at the next one.
  void replugWith(SimSetting setting, const char* value) {
    unplug();
    if (value != nullptr) {
      sim_.set(setting, value);
    } else {
      sim_.unset(setting);
    }
    plugIn();
  }

  // A block that nothing wrote yet (the chip starts erased) burns and
  // reads back after a replug.
  void expectWorksAgain() {
    replugWith(SimSetting::usbfsFaults, nullptr);
    sim_.unset(SimSetting::usbfsUnplugAfterBytes);
    int handle = connect();
    const std::uint32_t at = 8 * kBlock;
    Bytes data = pattern(kBlock, 7);
    int written = 0;
    EXPECT_TRUE(program(handle, at, data, &written));
    EXPECT_EQ(written, kBlock);
    Bytes back;
    EXPECT_TRUE(read(handle, at, back, kBlock));
    EXPECT_EQ(back, data);
    EXPECT_EQ(chipBytes(at, kBlock), data);
    EXPECT_TRUE(api_.close(handle));
    opened_.clear();
  }
};

// Root passes over file modes; a user without a udev rule does not. The
// thread that opens the node does without that right for a while.
class WithoutFileModeOverride {
 public:
  WithoutFileModeOverride() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) lowered[cap / 32].effective &= ~(1u << (cap % 32));
    changed_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutFileModeOverride() {
    if (changed_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool changed_ = false;
};

struct FaultCase {
  const char* name;
  const char* fault;  // at the first bulk URB of the four blocks' burn and read back
  const char* said;   // what the reason says
};

// The first bulk URB of the four blocks' burn and read back: a CH341A or
// CH347 sends many transfers a block, an FTDI channel a few long ones.
int urbWithin(const BackendUnderTest& backend) {
  return std::string(backend.name) == "ft232h" ? 20 : 60;
}

class UsbLinkFaults : public UsbLink {};

// Each fault hits while a block is burned and read back. Whatever call it
// fails says why; a call that answers success did what it says; the chip
// holds its old bytes or the new ones, as a real chip after a cut-off burn.
TEST_P(UsbLinkFaults, FailAClearCallLeaveTheChipSoundAndGoAwayAtReplug) {
  // An FTDI channel may send a short packet at any time (its latency
  // timer): a packet cut short shows there as data that never comes.
  const bool ftdi = std::string(backend().name) == "ft232h";
  const FaultCase cases[] = {
      {"stall", "stall", "stalled"},
      {"timeout", "timeout", "time-out"},
      {"short", "short", ftdi ? "time-out" : "short reply"},
      {"gone", "gone", "gone"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    useChip(k128K, 0xFF);
    const std::string faults = std::string(c.fault) + ":" + std::to_string(urbWithin(backend()));
    replugWith(SimSetting::usbfsFaults, faults.c_str());
    ::testing::internal::CaptureStderr();
    Bytes data = pattern(4 * kBlock, 3);
    bool failed = false;
    std::string reason;
    int handle = api_.open(0);
    failed = handle <= 0 || !api_.selfTest(handle) || !api_.setFlashInfo(handle, OSTRAVE_FAMILY_SPI25, 0);
    if (failed && handle > 0) lastError(handle, &reason);
    for (int block = 0; block < 4 && !failed; ++block) {
      Bytes part(data.begin() + block * kBlock, data.begin() + (block + 1) * kBlock);
      int written = 0;
      bool burned = program(handle, static_cast<std::uint32_t>(block * kBlock), part, &written);
      if (burned) {
        EXPECT_EQ(chipBytes(block * kBlock, kBlock), part) << "a burn answered success";
      }
      Bytes back;
      bool readBack = burned && read(handle, static_cast<std::uint32_t>(block * kBlock), back, kBlock);
      if (readBack) {
        EXPECT_EQ(back, part) << "a read answered success with other bytes";
      }
      if (!readBack && handle > 0) lastError(handle, &reason);
      failed = !readBack;
    }
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed) << "the fault went unnoticed";
    EXPECT_NE((said + reason).find(c.said), std::string::npos) << said << reason;
    Bytes chip = chipBytes(0, 4 * kBlock);
    for (std::size_t i = 0; i < chip.size(); ++i) {
      ASSERT_TRUE(chip[i] == 0xFF || chip[i] == data[i]) << "byte " << i;
    }
    if (handle > 0) api_.close(handle);
    expectWorksAgain();
  }
}

TEST_P(UsbLink, ANodeThatMayNotBeOpenedNamesTheUdevRule) {
  replugWith(SimSetting::usbfsFaults, "noaccess");
  char said[OSTRAVE_ERROR_TEXT_MAX] = "";
  int why = OSTRAVE_ERROR_NONE;
  {
    WithoutFileModeOverride asAUser;
    EXPECT_EQ(api_.enumerate(), 1);  // it is there, ...
    EXPECT_LT(api_.open(0), 0);      // ... but its node refuses the user
    why = api_.openError(said, sizeof said);
  }
  EXPECT_EQ(why, OSTRAVE_ERROR_NO_ACCESS);
  EXPECT_NE(std::string(said).find("no permission"), std::string::npos) << said;
  EXPECT_NE(std::string(said).find(".rules"), std::string::npos) << said;
  expectWorksAgain();
}

// A driver that holds the SPI interface at plug-in is detached for the
// claim; without the detach the claim would be refused (EBUSY).
TEST_P(UsbLink, AKernelDriverOnTheSpiInterfaceIsDetachedForTheClaim) {
  replugWith(SimSetting::usbfsFaults, "driver");
  ::testing::internal::CaptureStderr();
  int handle = connect();
  Bytes back;
  EXPECT_TRUE(read(handle, 0, back, kBlock));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("kernel driver"), std::string::npos) << said;
  EXPECT_TRUE(api_.close(handle));
  opened_.clear();
}

// libusb learns of both through udev's events: a programmer plugged in
// after the program started, and one pulled out while a read runs.
TEST_P(UsbLink, AProgrammerPluggedInLaterIsFoundAndOnePulledDuringAReadIsGone) {
  unplug();
  EXPECT_EQ(api_.enumerate(), 0);
  sim_.set(SimSetting::usbfsUnplugAfterBytes, "20000");
  plugIn();
  EXPECT_EQ(api_.enumerate(), 1);
  int handle = connect();
  Bytes back;
  bool allRead = true;
  for (std::uint32_t at = 0; at < k128K && allRead; at += kBlock) allRead = read(handle, at, back, kBlock);
  std::string said;
  EXPECT_FALSE(allRead);
  EXPECT_EQ(lastError(handle, &said), OSTRAVE_ERROR_DEVICE);
  EXPECT_NE(said.find("gone"), std::string::npos) << said;
  EXPECT_EQ(api_.enumerate(), 0);
  EXPECT_FALSE(api_.selfTest(handle));
  unplug();  // the plug out and in again brings it back
  expectWorksAgain();
}

// Each connection's modelled cost goes to the simulator's report file,
// as the simulated back ends write it.
TEST_P(UsbLink, EachConnectionLeavesItsReportLine) {
  std::string report = dir_.file("report.txt");
  const std::string name = backend().name;
  const SimSetting setting = name == "ch341a"  ? SimSetting::ch341aReport
                             : name == "ch347" ? SimSetting::ch347Report
                                               : SimSetting::ft232hReport;
  replugWith(setting, report.c_str());
  int handle = connect();
  Bytes back;
  ASSERT_TRUE(read(handle, 0, back, kBlock));
  OstraveProgrammerInfo info{};
  info.struct_size = sizeof info;
  ASSERT_TRUE(api_.programmerInfo(handle, &info));
  EXPECT_EQ(info.flags & OSTRAVE_PROGRAMMER_SIMULATED, 0u) << "the real back end, not its simulator";
  ASSERT_TRUE(api_.close(handle));
  opened_.clear();
  // The line is written once the emulation sees the connection closed.
  std::string line;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       line.empty() && std::chrono::steady_clock::now() < until;) {
    std::ifstream in(report);
    if (!std::getline(in, line)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(line.empty()) << "no report line";
  std::optional<sim::ModelFigures> figures = sim::parseReportLine(line);
  ASSERT_TRUE(figures) << line;
  EXPECT_GT(figures->usbTransfers, 0u);
  EXPECT_GE(figures->spiBytes, static_cast<std::uint64_t>(kBlock));
}

INSTANTIATE_TEST_SUITE_P(Usbfs, UsbLink,
                         ::testing::Values(kCh341aEmulated, kCh347Emulated, kFt232hEmulated),
                         backendName);
INSTANTIATE_TEST_SUITE_P(Usbfs, UsbLinkFaults,
                         ::testing::Values(kCh341aEmulated, kCh347Emulated, kFt232hEmulated),
                         backendName);

class UsbCh341a : public UsbLink {
 protected:
  BackendUnderTest backend() const override { return kCh341aEmulated; }
};

// A board jumpered to serial mode shows up as 1a86:5523: the user is told
// to move the jumper, and after the move (a replug) it is a programmer.
TEST_F(UsbCh341a, ABoardInSerialModeIsToldToMoveItsJumper) {
  replugWith(SimSetting::ch341aMode, "serial");
  EXPECT_EQ(api_.enumerate(), 0);
  EXPECT_LT(api_.open(0), 0);
  char text[OSTRAVE_ERROR_TEXT_MAX] = "";
  EXPECT_EQ(api_.openError(text, sizeof text), OSTRAVE_ERROR_WRONG_MODE);
  std::string said = text;
  EXPECT_NE(said.find("serial mode"), std::string::npos) << said;
  EXPECT_NE(said.find("1a86:5523"), std::string::npos) << said;
  replugWith(SimSetting::ch341aMode, "spi");
  EXPECT_EQ(api_.enumerate(), 1);
}

// Auto takes a CH347 before an FTDI adapter before a CH341A.
TEST_F(UsbCh341a, AutoTakesACh347ThenAnFtdiAdapterThenTheCh341a) {
  sim_.set(SimSetting::backend, "auto");
  struct {
    const BackendUnderTest* added;
    int attached;
    const char* backend;
    const char* name;
  } steps[] = {{nullptr, 1, "ch341a", "CH341A"},
               {&kFt232hEmulated, 2, "ft232h", "FT232H"},
               {&kCh347Emulated, 3, "ch347", "CH347T"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.backend);
    if (step.added != nullptr) sim_.set(step.added->chipSetting, chip_);
    settingsChanged();
    EXPECT_EQ(emulatedBus().attachedCount(), step.attached);
    EXPECT_EQ(api_.enumerate(), 1);
    int handle = open();
    ASSERT_GT(handle, 0);
    EXPECT_TRUE(api_.selfTest(handle));
    OstraveProgrammerInfo info{};
    info.struct_size = sizeof info;
    ASSERT_TRUE(api_.programmerInfo(handle, &info));
    EXPECT_STREQ(info.backend, step.backend);
    EXPECT_STREQ(info.name, step.name);
    EXPECT_TRUE(api_.close(handle));
    opened_.clear();
  }
}

class UsbLoose : public UsbLink {};

// A programmer that answers as loosely as the public drivers allow through
// the system's libusb: a CH347 a status byte that is not 0x00 and a read in
// frames of 200 bytes (said once on the library's diagnostics), an FTDI
// channel the status bytes alone and its data in short packets. It is set
// up, burns and reads back.
TEST_P(UsbLoose, RepliesAreTakenAsThePublicDriversTakeThem) {
  replugWith(SimSetting::usbfsLooseReplies, "1");
  sim_.set(SimSetting::debug, "1");
  ::testing::internal::CaptureStderr();
  int handle = connect();
  for (std::uint32_t at = 0; at < 2 * kBlock; at += kBlock) {
    Bytes data = pattern(kBlock, 5 + at);
    int written = 0;
    EXPECT_TRUE(program(handle, at, data, &written));
    EXPECT_EQ(written, kBlock);
    Bytes back;
    EXPECT_TRUE(read(handle, at, back, kBlock));
    EXPECT_EQ(back, data);
    EXPECT_EQ(chipBytes(at, kBlock), data);
  }
  EXPECT_TRUE(api_.close(handle));
  opened_.clear();
  std::string said = ::testing::internal::GetCapturedStderr();
  sim_.unset(SimSetting::debug);
  if (std::string(backend().name) == "ch347") {
    EXPECT_NE(said.find("status byte other than 00h"), std::string::npos) << said;
    EXPECT_NE(said.find("frames of other lengths"), std::string::npos) << said;
  }
  replugWith(SimSetting::usbfsLooseReplies, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Usbfs, UsbLoose, ::testing::Values(kCh347Emulated, kFt232hEmulated),
                         backendName);

}  // namespace
}  // namespace brevix::test
