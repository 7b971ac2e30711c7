// libostrave.so with its default back end: the fault plan of the simulated
// programmer, the choice of back end, the CH341A simulator's report, and
// the export table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "devices/sim/model_report.h"
#include "devices/sim/model_timing.h"
#include "tests/devices/ostrave/ostrave_fixture.h"

namespace brevix::test {
namespace {

using Ostrave = OstraveFixture;

// ---- faults --------------------------------------------------------------------------

enum class Call { SelfTest, SetInfo, WriteTime, GetInfo, Erase, Program, Read };

struct Outcome {
  int ok = 1;
  int count = 0;  // bytes of Program and Read, size code of GetInfo
  int family = 0;
};

struct FaultCase {
  const char* faults;
  Call call;
  int nth;
  Outcome expected;
};

class OstraveFaults : public Ostrave, public ::testing::WithParamInterface<FaultCase> {
 protected:
  Outcome invoke(int handle, Call call, int index) {
    Outcome out;
    switch (call) {
      case Call::SelfTest: out.ok = api_.selfTest(handle); break;
      case Call::SetInfo: out.ok = api_.setFlashInfo(handle, 5, 0); break;
      case Call::WriteTime: out.ok = api_.setWriteTime(handle, 5); break;
      case Call::GetInfo: out.ok = api_.getFlashInfo(handle, &out.family, &out.count); break;
      case Call::Erase: out.ok = api_.initFlash(handle); break;
      case Call::Program: {
        Bytes zeros(1000, 0x00);
        out.ok = api_.program(handle, zeros.data(), 1000, static_cast<unsigned>(index) * 4096,
                              &out.count);
        break;
      }
      case Call::Read: {
        Bytes got(1000);
        out.ok = api_.read(handle, got.data(), 1000, 0, &out.count);
        break;
      }
    }
    return out;
  }
};

TEST_P(OstraveFaults, TheNamedCallTakesTheFaultAndTheOthersWork) {
  const FaultCase& c = GetParam();
  sim_.set(SimSetting::faults, c.faults);
  int handle = open();
  ASSERT_GT(handle, 0);
  for (int i = 1; i < c.nth; ++i) EXPECT_TRUE(invoke(handle, c.call, i).ok) << "call " << i;
  Outcome got = invoke(handle, c.call, c.nth);
  EXPECT_EQ(got.ok != 0, c.expected.ok != 0);
  EXPECT_EQ(got.count, c.expected.count);
  EXPECT_EQ(got.family, c.expected.family);
  EXPECT_TRUE(invoke(handle, c.call, c.nth + 1).ok) << "the call after the fault";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OstraveFaults,
    ::testing::Values(FaultCase{"read:2=fail", Call::Read, 2, {0, 0, 0}},
                      FaultCase{"read:2=short:100", Call::Read, 2, {1, 100, 0}},
                      FaultCase{"read:1=short:5000", Call::Read, 1, {1, 1000, 0}},
                      FaultCase{"read:3=zero", Call::Read, 3, {1, 0, 0}},
                      FaultCase{"program:1=fail", Call::Program, 1, {0, 0, 0}},
                      FaultCase{"program:2=short:100", Call::Program, 2, {1, 100, 0}},
                      FaultCase{"program:2=zero", Call::Program, 2, {1, 0, 0}},
                      FaultCase{"erase:1=fail", Call::Erase, 1, {0, 0, 0}},
                      FaultCase{"selftest:2=fail", Call::SelfTest, 2, {0, 0, 0}},
                      FaultCase{"setinfo:1=fail", Call::SetInfo, 1, {0, 0, 0}},
                      FaultCase{"writetime:1=fail", Call::WriteTime, 1, {0, 0, 0}},
                      FaultCase{"getinfo:1=fail", Call::GetInfo, 1, {0, 0, 0}},
                      FaultCase{"getinfo:1=code:0x110", Call::GetInfo, 1, {1, 0x110, 5}},
                      FaultCase{"getinfo:2=family:4", Call::GetInfo, 2, {1, 0x10, 4}},
                      FaultCase{"read:1=fail;program:1=fail", Call::Program, 1, {0, 0, 0}}),
    [](const auto& info) { return nameOf(info.param.faults); });

TEST_F(Ostrave, AShortProgramWritesOnlyWhatItReportsAndTheRestFollows) {
  sim_.set(SimSetting::faults, "program:1=short:100");
  int handle = connect();
  Bytes image = pattern(2 * kBlock, 5);
  std::uint32_t done = 0;
  while (done < image.size()) {
    int n = std::min<int>(kBlock, static_cast<int>(image.size() - done));
    int written = 0;
    ASSERT_TRUE(api_.program(handle, image.data() + done, n, done, &written));
    done += static_cast<std::uint32_t>(written);
  }
  EXPECT_EQ(chipBytes(0, image.size()), image);
  EXPECT_EQ(chipBytes(image.size(), 1), Bytes{0xFF});
}

TEST_F(Ostrave, FaultsCountTheCallsOfEachOpen) {
  sim_.set(SimSetting::faults, "read:1=fail");
  Bytes got;
  for (int session = 0; session < 2; ++session) {
    int handle = connect();
    EXPECT_FALSE(read(handle, 0, got, 16)) << session;
    EXPECT_TRUE(read(handle, 0, got, 16)) << session;
    EXPECT_TRUE(api_.close(handle));
  }
}

TEST_F(Ostrave, BadFaultRulesAreReportedAndTheGoodOnesApply) {
  sim_.set(SimSetting::debug, "1");
  sim_.set(SimSetting::faults, "read:0=fail; read:2=fail");
  ::testing::internal::CaptureStderr();
  int handle = connect();
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("read:0=fail"), std::string::npos) << said;
  Bytes got;
  EXPECT_TRUE(read(handle, 0, got, 16));
  EXPECT_FALSE(read(handle, 0, got, 16));
}

// ---- back ends -----------------------------------------------------------------------

// The reason of an Enum or Open that found no programmer, for the program
// to show.
std::pair<int, std::string> openError(const OstraveApi& api) {
  char text[OSTRAVE_ERROR_TEXT_MAX];
  int code = api.openError(text, sizeof text);
  return {code, text};
}

TEST_F(Ostrave, UnknownBackendMeansNoProgrammerSaidOnceWhenAsked) {
  sim_.set(SimSetting::backend, "bogus");
  const std::string why =
      "OSTRAVE_BACKEND 'bogus' is unknown (known: sim, ch341a, ch347, ft232h, auto); no "
      "programmer";
  for (bool asked : {false, true}) {
    if (asked) sim_.set(SimSetting::debug, "1");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(api_.enumerate(), 0);
    EXPECT_EQ(openError(api_), std::make_pair(OSTRAVE_ERROR_NO_PROGRAMMER, why));
    EXPECT_EQ(api_.enumerate(), 0);
    EXPECT_LT(api_.open(0), 0);
    EXPECT_EQ(openError(api_), std::make_pair(OSTRAVE_ERROR_NO_PROGRAMMER, why));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, asked ? "libostrave: " + why + "\n" : "");
  }
  sim_.set(SimSetting::backend, "sim");
  EXPECT_EQ(api_.enumerate(), 1);
  EXPECT_EQ(openError(api_), std::make_pair(OSTRAVE_ERROR_NONE, std::string()));
}

// Each thread has the finding of its own last Enum or Open, as errno.
TEST_F(Ostrave, TheOpenErrorIsTheCallingThreads) {
  sim_.set(SimSetting::backend, "bogus");
  EXPECT_EQ(api_.enumerate(), 0);
  sim_.set(SimSetting::backend, "sim");
  std::pair<int, std::string> other{-1, ""};
  std::thread([&] {
    EXPECT_EQ(api_.enumerate(), 1);
    other = openError(api_);
  }).join();
  EXPECT_EQ(other.first, OSTRAVE_ERROR_NONE);
  EXPECT_EQ(openError(api_).first, OSTRAVE_ERROR_NO_PROGRAMMER);
}

// What the program needs to tell the user arrives through the reasons;
// stderr stays quiet, even under auto, where every kind is asked.
TEST_F(Ostrave, TheLibraryIsQuietUnlessAskedAndGivesTheReasonsInstead) {
  sim_.set(SimSetting::backend, "auto");
  sim_.set(SimSetting::ch341aChip, chip_);
  sim_.set(SimSetting::ch341aMode, "serial");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(api_.enumerate(), 0);
  auto [code, text] = openError(api_);
  EXPECT_EQ(code, OSTRAVE_ERROR_WRONG_MODE);
  EXPECT_NE(text.find("serial mode (USB id 1a86:5523)"), std::string::npos) << text;
  EXPECT_LT(api_.open(0), 0);
  EXPECT_EQ(openError(api_).first, OSTRAVE_ERROR_WRONG_MODE);

  // Neither kind attached: both named.
  sim_.unset(SimSetting::ch341aChip);
  EXPECT_EQ(api_.enumerate(), 0);
  std::tie(code, text) = openError(api_);
  EXPECT_EQ(code, OSTRAVE_ERROR_NO_PROGRAMMER);
  EXPECT_NE(text.find("no CH347 programmer found"), std::string::npos) << text;
  EXPECT_NE(text.find("no CH341A programmer found"), std::string::npos) << text;

  // A failed call says nothing either: its reason is the handle's.
  sim_.set(SimSetting::ch341aChip, chip_);
  sim_.set(SimSetting::ch341aMode, "spi");
  int handle = connect();
  sim_.set(SimSetting::status, "0x1C");
  ASSERT_TRUE(api_.setFlashInfo(handle, 5, 0));
  EXPECT_FALSE(api_.initFlash(handle));
  std::string why;
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_PROTECTED);
  EXPECT_NE(why.find("chip erase refused"), std::string::npos) << why;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Ostrave, TheBackendSettingPicksTheProgrammerAtEachCall) {
  std::string other = dir_.file("ch341a-chip.bin");
  writeSparseFile(other, 1 << 20);
  sim_.set(SimSetting::ch341aChip, other);
  struct Pick {
    const char* backend;
    int code;
  };
  for (Pick pick : {Pick{"sim", 0x10}, Pick{"ch341a", 0x13}, Pick{"", 0x10}}) {
    sim_.set(SimSetting::backend, pick.backend);
    int handle = connect();
    int family = 0;
    int code = 0;
    EXPECT_TRUE(api_.getFlashInfo(handle, &family, &code)) << pick.backend;
    EXPECT_EQ(code, pick.code) << pick.backend;
    EXPECT_TRUE(api_.close(handle));
  }
}

// A board jumpered to serial mode is there, but not as a programmer: the
// user is told to move the jumper, once, instead of "not found".
TEST_F(Ostrave, Ch341aInSerialModeIsNamedAsSuch) {
  sim_.set(SimSetting::debug, "1");
  sim_.set(SimSetting::backend, "ch341a");
  sim_.set(SimSetting::ch341aChip, chip_);
  sim_.set(SimSetting::ch341aMode, "serial");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(api_.enumerate(), 0);
  EXPECT_EQ(api_.enumerate(), 0);
  EXPECT_LT(api_.open(0), 0);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("serial mode"), std::string::npos) << said;
  EXPECT_NE(said.find("1a86:5523"), std::string::npos) << said;
  EXPECT_EQ(said.find("not found"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;

  sim_.set(SimSetting::ch341aMode, "spi");
  EXPECT_EQ(api_.enumerate(), 1);
}

// A bulk pipe that never answers fails the self-test, which needs the
// SPI engine to answer, and every call after it; the time-out is said
// once, with what to check.
TEST_F(Ostrave, Ch341aWhosePipeTimesOutFailsItsSelfTestAndFindsNoChip) {
  sim_.set(SimSetting::debug, "1");
  sim_.set(SimSetting::backend, "ch341a");
  sim_.set(SimSetting::ch341aChip, chip_);
  sim_.set(SimSetting::ch341aMode, "mute");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(api_.enumerate(), 1);
  int handle = open();
  ASSERT_GT(handle, 0);
  EXPECT_FALSE(api_.selfTest(handle));
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, 0));
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, 0));
  Bytes got;
  EXPECT_FALSE(read(handle, 0, got, 16));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("time-out"), std::string::npos) << said;
  EXPECT_NE(said.find("wiring"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
}

// Each Close of a handle on the simulated CH341A appends the modelled cost
// of that connection, and of nothing before it.
TEST_F(Ostrave, Ch341aSimulatorReportsEachConnectionAtItsClose) {
  sim_.set(SimSetting::backend, "ch341a");
  sim_.set(SimSetting::ch341aChip, chip_);
  std::string report = dir_.file("report.txt");
  sim_.set(SimSetting::ch341aReport, report);
  int first = connect();
  Bytes got;
  for (std::uint32_t block = 0; block < 4; ++block) {
    ASSERT_EQ(read(first, block * kBlock, got, kBlock), 1);
  }
  EXPECT_TRUE(api_.close(first));
  EXPECT_TRUE(api_.close(connect()));
  std::ifstream in(report);
  std::vector<sim::ModelFigures> lines;
  for (std::string line; std::getline(in, line);) {
    auto figures = sim::parseReportLine(line);
    ASSERT_TRUE(figures) << line;
    lines.push_back(*figures);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_GE(lines[0].spiBytes, 4u * kBlock);
  EXPECT_GE(lines[0].elapsed, sim::spiTime(sim::kCh341aTiming, 4 * kBlock));
  EXPECT_LT(lines[1].spiBytes, 64u);
  EXPECT_LT(lines[1].elapsed, lines[0].elapsed / 10);
  EXPECT_GT(lines[1].usbTransfers, 0u);
  EXPECT_EQ(lines[0].busy, 0);
}

class Ch341aReportFiles : public OstraveFixture,
                          public ::testing::WithParamInterface<const char*> {};

// A report file that cannot take the line is said once, with why; the
// connections themselves do not fail, and nothing blocks.
TEST_P(Ch341aReportFiles, ThatCannotBeWrittenAreSaidOnceAndFailNothing) {
  std::string path = GetParam();
  if (path == "fifo") {
    path = dir_.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else if (path == "folder") {
    path = dir_.path();
  }
  sim_.set(SimSetting::backend, "ch341a");
  sim_.set(SimSetting::ch341aChip, chip_);
  sim_.set(SimSetting::ch341aReport, path);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    int handle = connect();
    Bytes got;
    EXPECT_EQ(read(handle, 0, got, 16), 1);
    EXPECT_TRUE(api_.close(handle));
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("libostrave: ch341a: cannot write the simulator's report: " + path),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
}

INSTANTIATE_TEST_SUITE_P(Ostrave, Ch341aReportFiles,
                         ::testing::Values("fifo", "folder", "/dev/full"),
                         [](const auto& info) { return nameOf(info.param); });

// ---- exports -------------------------------------------------------------------------

TEST(OstraveExports, AreTheElevenFunctionsAndTheOptionalOnes) {
  std::string command = std::string("nm -D --defined-only '") + OSTRAVE_LIBRARY_FILE + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) names.push_back(text.substr(text.rfind(' ') + 1));
  }
  ASSERT_EQ(pclose(pipe), 0);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{
      "XB90T4ClearProtection", "XB90T4Close", "XB90T4Enum", "XB90T4EraseRange", "XB90T4ForceChip",
      "XB90T4GetChipInfo", "XB90T4GetEraseSizes", "XB90T4GetFlashInfo", "XB90T4GetLastError",
      "XB90T4GetOpenError", "XB90T4GetProgrammerInfo", "XB90T4GetProtection", "XB90T4GetStatusBitName",
      "XB90T4InitFlash", "XB90T4Open", "XB90T4Program", "XB90T4Read", "XB90T4ReadStatus",
      "XB90T4SetBP1", "XB90T4SetFlashInfo", "XB90T4SetProtection", "XB90T4SetSpiClock",
      "XB90T4SetWriteTime", "XB90T4UsbSelfTest", "XB90T4WriteStatus"};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace brevix::test
