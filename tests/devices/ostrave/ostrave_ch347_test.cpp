// libostrave with a simulated CH347 (and FT232H), as the program calls it: a
// 16 MiB chip erased, burned and verified in 8192-byte blocks at every
// clock; auto's choice with each mix of kinds attached; the programmer each
// back end describes and the clock it lets a caller set.
#include <cstdlib>
#include <fstream>
#include <string>

#include "devices/sim/model_report.h"
#include "tests/devices/ostrave/ostrave_fixture.h"

namespace brevix::test {
namespace {

constexpr std::uint32_t k16M = 16u << 20;

struct ClockCase {
  BackendUnderTest backend;
  const char* setting;  // OSTRAVE_CH347_CLOCK, OSTRAVE_FT232H_CLOCK
  std::uint32_t khz;
};

// The clock and report settings of the CH347 or the FT232H.
struct ClockSettings {
  SimSetting clock;
  SimSetting report;
};

ClockSettings settingsOf(const BackendUnderTest& backend) {
  if (std::string(backend.name) == "ft232h") return {SimSetting::ft232hClock, SimSetting::ft232hReport};
  return {SimSetting::ch347Clock, SimSetting::ch347Report};
}

class OstraveClocks : public OstraveFixture,
                           public ::testing::WithParamInterface<ClockCase> {
 protected:
  BackendUnderTest backend() const override { return GetParam().backend; }
};

std::string lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string last;
  while (std::getline(in, line)) last = line;
  return last;
}

TEST_P(OstraveClocks, A16MiBChipIsErasedBurnedAndVerifiedInBlocks) {
  const ClockCase& c = GetParam();
  useChip(k16M, 0x00);
  sim_.set(SimSetting::jedec, "EF4018");  // W25Q128JV
  sim_.set(settingsOf(c.backend).clock, c.setting);
  std::string report = dir_.file("report.txt");
  sim_.set(settingsOf(c.backend).report, report);
  int handle = connect();
  int family = 0;
  int code = 0;
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(code, 0x17);
  OstraveProgrammerInfo info{};
  info.struct_size = sizeof info;
  ASSERT_TRUE(api_.programmerInfo(handle, &info));
  EXPECT_EQ(info.spi_khz, c.khz);

  Bytes image = pattern(k16M, c.khz);
  ASSERT_TRUE(api_.setFlashInfo(handle, OSTRAVE_FAMILY_SPI25, static_cast<int>(k16M)));
  ASSERT_TRUE(api_.setWriteTime(handle, 500));
  ASSERT_TRUE(api_.initFlash(handle));
  for (std::uint32_t at = 0; at < k16M; at += kBlock) {
    int written = 0;
    ASSERT_TRUE(api_.program(handle, image.data() + at, kBlock, at, &written)) << at;
    ASSERT_EQ(written, kBlock);
  }
  Bytes back(k16M, 0xA5);
  for (std::uint32_t at = 0; at < k16M; at += kBlock) {
    int got = 0;
    ASSERT_TRUE(api_.read(handle, back.data() + at, kBlock, at, &got)) << at;
    ASSERT_EQ(got, kBlock);
  }
  EXPECT_TRUE(back == image);
  EXPECT_TRUE(chipBytes(0, k16M) == image);
  EXPECT_TRUE(api_.close(handle));
  opened_.clear();

  // The model cannot beat the clock: every SPI byte took its time, and
  // the chip its busy times (which polls overlap).
  auto figures = sim::parseReportLine(lastLine(report));
  ASSERT_TRUE(figures.has_value());
  double spiSeconds = static_cast<double>(figures->spiBytes) * 8.0 / (c.khz * 1000.0);
  EXPECT_GE(sim::seconds(figures->elapsed), spiSeconds * 0.999);
  EXPECT_GE(sim::seconds(figures->elapsed), sim::seconds(figures->busy));
  EXPECT_GT(figures->spiBytes, 2ull * k16M);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, OstraveClocks,
    ::testing::Values(ClockCase{kCh347Backend, "60", 60000}, ClockCase{kCh347Backend, "30", 30000},
                      ClockCase{kCh347Backend, "15", 15000}, ClockCase{kCh347Backend, "7.5", 7500},
                      ClockCase{kCh347Backend, "3.75", 3750}, ClockCase{kCh347Backend, "1.875", 1875},
                      ClockCase{kFt232hBackend, "30", 30000}, ClockCase{kFt232hBackend, "15", 15000},
                      ClockCase{kFt232hBackend, "10", 10000}, ClockCase{kFt232hBackend, "7.5", 7500},
                      ClockCase{kFt232hBackend, "6", 6000}, ClockCase{kFt232hBackend, "3", 3000},
                      ClockCase{kFt232hBackend, "1", 1000}),
    [](const auto& info) {
      return std::string(info.param.backend.name) + "_" + std::to_string(info.param.khz) + "kHz";
    });

// ---- auto ------------------------------------------------------------------------------

struct AutoCase {
  const char* what;
  bool ch347;
  bool ft232h;
  bool ch341a;
  int count;
  const char* chosen;  // the programmer's name; "" for none
};

class OstraveAuto : public OstraveFixture, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(OstraveAuto, OpensTheFirstCh347ElseTheFirstFtdiAdapterElseTheFirstCh341a) {
  const AutoCase& c = GetParam();
  sim_.set(SimSetting::backend, "auto");
  sim_.set(SimSetting::ch341aChip, chip_);
  sim_.set(SimSetting::ch347Chip, chip_);
  sim_.set(SimSetting::ft232hChip, chip_);
  std::string ch347Plug = dir_.file("ch347-plug");
  std::string ft232hPlug = dir_.file("ft232h-plug");
  sim_.set(SimSetting::ch347Plug, ch347Plug);
  sim_.set(SimSetting::ft232hPlug, ft232hPlug);
  if (c.ch347) writeChipFile(ch347Plug, 0, 0);
  if (c.ft232h) writeChipFile(ft232hPlug, 0, 0);
  if (!c.ch341a) unplug();

  EXPECT_EQ(api_.enumerate(), c.count);
  EXPECT_LT(api_.open(1), 0);
  int handle = open();
  if (c.count == 0) {
    EXPECT_LT(handle, 0);
    return;
  }
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(api_.selfTest(handle));
  OstraveProgrammerInfo info{};
  info.struct_size = sizeof info;
  ASSERT_TRUE(api_.programmerInfo(handle, &info));
  EXPECT_STREQ(info.name, c.chosen);
  EXPECT_NE(info.flags & OSTRAVE_PROGRAMMER_SIMULATED, 0u);
  EXPECT_TRUE(api_.setFlashInfo(handle, OSTRAVE_FAMILY_SPI25, 0));
  Bytes back;
  EXPECT_TRUE(read(handle, 0, back, kBlock));
  EXPECT_EQ(back, Bytes(kBlock, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Auto, OstraveAuto,
    ::testing::Values(AutoCase{"all", true, true, true, 1, "CH347T"},
                      AutoCase{"ch347_and_ch341a", true, false, true, 1, "CH347T"},
                      AutoCase{"ft232h_and_ch341a", false, true, true, 1, "FT232H"},
                      AutoCase{"only_ch347", true, false, false, 1, "CH347T"},
                      AutoCase{"only_ft232h", false, true, false, 1, "FT232H"},
                      AutoCase{"only_ch341a", false, false, true, 1, "CH341A"},
                      AutoCase{"neither", false, false, false, 0, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// A CH347 plugged in while a CH341A is open: the open handle keeps its
// programmer, the next Open takes the CH347.
TEST_F(OstraveFixture, AutoTakesACh347PluggedInLaterFromTheNextOpenOn) {
  sim_.set(SimSetting::backend, "auto");
  sim_.set(SimSetting::ch341aChip, chip_);
  sim_.set(SimSetting::ch347Chip, chip_);
  std::string ch347Plug = dir_.file("ch347-plug");
  sim_.set(SimSetting::ch347Plug, ch347Plug);
  int first = open();
  ASSERT_GT(first, 0);
  writeChipFile(ch347Plug, 0, 0);
  int second = open();
  ASSERT_GT(second, 0);
  OstraveProgrammerInfo info{};
  info.struct_size = sizeof info;
  ASSERT_TRUE(api_.programmerInfo(first, &info));
  EXPECT_STREQ(info.name, "CH341A");
  ASSERT_TRUE(api_.programmerInfo(second, &info));
  EXPECT_STREQ(info.name, "CH347T");
  EXPECT_TRUE(api_.selfTest(first));
  EXPECT_TRUE(api_.selfTest(second));
}

// ---- what each back end describes, and the clock ----------------------------------------

struct DescribeCase {
  BackendUnderTest backend;
  const char* name;
  std::uint32_t khz;      // at open
  int askedKhz;
  int setKhz;             // 0: the call fails
  int errorWhenNotSet;
};

class OstraveProgrammers : public OstraveFixture,
                           public ::testing::WithParamInterface<DescribeCase> {
 protected:
  BackendUnderTest backend() const override { return GetParam().backend; }
};

TEST_P(OstraveProgrammers, DescribeThemselvesAndSetTheClockTheyCan) {
  const DescribeCase& c = GetParam();
  int handle = connect();
  OstraveProgrammerInfo info{};
  info.struct_size = sizeof info;
  ASSERT_TRUE(api_.programmerInfo(handle, &info));
  EXPECT_STREQ(info.backend, c.backend.name);
  EXPECT_STREQ(info.name, c.name);
  EXPECT_EQ(info.spi_khz, c.khz);
  EXPECT_EQ(api_.setSpiClock(handle, c.askedKhz), c.setKhz);
  if (c.setKhz == 0) {
    EXPECT_EQ(lastError(handle), c.errorWhenNotSet);
  }
  ASSERT_TRUE(api_.programmerInfo(handle, &info));
  EXPECT_EQ(info.spi_khz, c.setKhz != 0 ? static_cast<std::uint32_t>(c.setKhz) : c.khz);
  Bytes back;
  EXPECT_TRUE(read(handle, 0, back, 4096));  // still reads at the new clock

  EXPECT_EQ(api_.setSpiClock(handle, -5), 0);
  info.struct_size = sizeof info - 1;
  EXPECT_FALSE(api_.programmerInfo(handle, &info));
  EXPECT_FALSE(api_.programmerInfo(handle, nullptr));
  info.struct_size = sizeof info;
  EXPECT_FALSE(api_.programmerInfo(handle + 1000, &info));
  EXPECT_EQ(api_.setSpiClock(handle + 1000, 15000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, OstraveProgrammers,
    ::testing::Values(DescribeCase{kSimBackend, "simulated", 0, 15000, 0,
                                   OSTRAVE_ERROR_UNSUPPORTED},
                      DescribeCase{kCh341aBackend, "CH341A", 1400, 60000, 1400, 0},
                      DescribeCase{kCh347Backend, "CH347T", 30000, 20000, 15000, 0},
                      DescribeCase{kFt232hBackend, "FT232H", 15000, 8000, 7500, 0}),
    [](const auto& info) { return std::string(info.param.backend.name); });

}  // namespace
}  // namespace brevix::test
