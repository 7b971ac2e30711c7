// Set -> SPI clock over a simulated CH347: the choice is kept in the work
// folder, asked of each connection, and the bytes run at it; the time text
// follows the commands; a verify that fails at a fast clock says so.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/chip/spi_clock.h"
#include "app/services/clock_setting.h"
#include "app/window/chip_texts.h"
#include "app/window/resource_ids.h"
#include "tests/app/chip/chip_test_support.h"
#include "tests/app/stepped_clock.h"
#include "tests/support/temp_dir.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::ChipTest;
using testing::Erased;
using testing::k128K;
using testing::Pattern;
using testing::StatusLog;
using testing::SteppedClock;
using testing::TextTrigger;

constexpr std::uint32_t k16M = 16u << 20;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The figures of the last line of a simulator report.
struct Report {
  double seconds = 0;
  unsigned long long spiBytes = 0;
};

std::optional<Report> LastReport(const std::string& path) {
  std::istringstream lines(Slurp(path));
  std::string line, last;
  while (std::getline(lines, line)) last = line;
  Report report;
  unsigned long long transfers = 0;
  if (std::sscanf(last.c_str(), "modelled_seconds=%lf usb_transfers=%llu spi_bytes=%llu", &report.seconds,
                  &transfers, &report.spiBytes) != 3) {
    return std::nullopt;
  }
  return report;
}

class SpiClockTest : public ChipTest {
 protected:
  void SetUp() override {
    ChipTest::SetUp();
    sim_.set(test::SimSetting::backend, "ch347")
        .set(test::SimSetting::ch347Chip, Path("chip.bin"))
        .set(test::SimSetting::ch347Report, Path("report"))
        .set(test::SimSetting::jedec, "EF4018")
        // The device of the ideal timing row clocks at the nominal rate and
        // hides the USB behind the SPI bytes, which the read's figures below
        // take for granted.
        .set(test::SimSetting::ch347Profile, "ideal");
    WriteChip(Erased(k16M));
  }

  void Choose(std::uint32_t khz) {
    for (std::size_t i = 0; i < kSpiClocksKhz.size(); ++i) {
      if (kSpiClocksKhz[i] == khz) Window().Click(ID_SPI_CLOCK_FIRST + static_cast<int>(i));
    }
  }
  // A read, and the simulator's report of it: its modelled time is that of
  // its SPI bytes at `khz`, plus at most the USB's share. The menu then
  // shows the clock the connection reported.
  void ExpectReadAt(std::uint32_t khz) {
    // A chip read not saved yet may go: the read asks first.
    if (Model().isEnabled(IDC_SAVE)) prompter_.answerBox(ui::IDNO);
    Run(IDC_READ);
    EXPECT_EQ(Status(), "read success！");
    EXPECT_EQ(Checked(), std::vector<std::uint32_t>{khz});
    const std::optional<Report> report = LastReport(Path("report"));
    ASSERT_TRUE(report);
    const double atClock = static_cast<double>(report->spiBytes) * 8.0 / (khz * 1000.0);
    EXPECT_GE(report->seconds, atClock);
    EXPECT_LT(report->seconds, 1.25 * atClock);
  }
  std::vector<std::uint32_t> Checked() {
    std::vector<std::uint32_t> checked;
    for (std::size_t i = 0; i < kSpiClocksKhz.size(); ++i) {
      if (Model().isMenuItemChecked(ID_SPI_CLOCK_FIRST + static_cast<int>(i))) checked.push_back(kSpiClocksKhz[i]);
    }
    return checked;
  }
};

// Each clock of the CH347 in the menu: the choice is stored, the next read
// runs at it (the modelled time of the read is that of its SPI bytes at the
// clock, plus at most the USB's share), and a new window starts with it.
TEST_F(SpiClockTest, TheClockChosenIsStoredAndTheReadRunsAtIt) {
  StartWindow();
  EXPECT_EQ(Checked(), std::vector<std::uint32_t>{kDefaultSpiClockKhz});
  EXPECT_FALSE(FileExists(kProgrammerSettingsFileName)) << "nothing chosen, nothing stored";
  for (const std::uint32_t khz : kCh347ClocksKhz) {
    SCOPED_TRACE(ClockText(khz));
    Choose(khz);
    EXPECT_EQ(Checked(), std::vector<std::uint32_t>{khz});
    EXPECT_EQ(LoadSpiClock(Path(kProgrammerSettingsFileName)), khz);
    ExpectReadAt(khz);
    EXPECT_EQ(Model().text(IDC_TRANSFER_TIME).rfind("took ", 0), 0u) << Model().text(IDC_TRANSFER_TIME);
  }
  Window().Close();
  window_.reset();
  StartWindow();
  EXPECT_EQ(Checked(), std::vector<std::uint32_t>{1875});
  ExpectReadAt(1875);
}

// Auto at the slowest clock (the cheapest for the simulator's polling)
// burns and verifies. On a clock the test steps at chosen points of the
// command, the time text says the elapsed time, then the step's speed and
// time left, and at the end the time Auto took. A changed byte then fails
// the verify: at 60 MHz the status suggests a slower clock, at 15 MHz it
// does not.
TEST_F(SpiClockTest, AutoIsTimedAndAFastVerifyThatFailsPointsAtTheClock) {
  using namespace std::chrono_literals;
  StartWindow();
  const Bytes image = Pattern(1u << 20, 3);
  OpenImage("a.bin", image);
  Choose(1875);
  const auto clock = std::make_shared<SteppedClock>();
  Dialog().Timing().UseClock(clock);
  std::vector<std::string> times;
  std::mutex mutex;
  const ui::WindowModel::ObserverToken token = Model().addObserver([&](const ui::WindowModel& m, const auto&) {
    std::lock_guard lock(mutex);
    const std::string text = m.text(IDC_TRANSFER_TIME);
    if (times.empty() || times.back() != text) times.push_back(text);
  });
  // Each runs on the worker when the command reaches it.
  const auto at = [&](std::chrono::milliseconds since, bool tick) {
    return [&clock, since, tick] {
      clock->Set(since);
      if (tick) {
        EXPECT_TRUE(clock->Tick());
      }
    };
  };
  {
    const TextTrigger erased(Model(), IDC_STATUS, "erase success...", [&] {
      at(6s, true)();  // the erase went by without progress
      at(8s, false)();
    });
    const TextTrigger burnHalf(Model(), IDC_PROGRESS, "burned50%", at(12s, true));
    const TextTrigger burnt(Model(), IDC_PROGRESS, "burned100%", at(16s, false));
    const TextTrigger verifyQuarter(Model(), IDC_PROGRESS, "verified25%", at(17s, true));
    const TextTrigger verified(Model(), IDC_PROGRESS, "verified100%", at(20s, false));
    clock->Set(0s);
    Run(IDC_AUTO);
    for (const TextTrigger* trigger : {&erased, &burnHalf, &burnt, &verifyQuarter, &verified}) {
      EXPECT_TRUE(trigger->Fired());
    }
  }
  Model().removeObserver(token);
  EXPECT_EQ(Status(), "auto success...");
  const Bytes chip = Chip();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.begin()));
  // 512 KiB of the burn in its first 4 s, 256 KiB of the verify in its first 1 s.
  // Halfway through the burn the time left is the whole Auto's: 4 s of burn
  // and 8 s of verify at the burn's speed, no verify having run yet.
  EXPECT_EQ(times, (std::vector<std::string>{"", "0:00", "0:06", "0:08", "0:12  128 KiB/s  0:12 left", "0:16",
                                             "0:17  256 KiB/s  0:03 left", "took 20.0 s"}));
  EXPECT_FALSE(clock->Ticking());

  Bytes changed = image;
  changed[4096] ^= 0xFF;
  OpenImage("b.bin", changed);
  Choose(60000);
  Run(IDC_VERIFY);
  EXPECT_EQ(Status(), std::string("verify finished，1errors...") + chip_texts::kSlowerClockHint);
  Choose(15000);
  Run(IDC_VERIFY);
  EXPECT_EQ(Status(), "verify finished，1errors...");
}

// Which of the menu's clocks are choosable.
std::vector<std::uint32_t> Choosable(const ui::WindowModel& model) {
  std::vector<std::uint32_t> choosable;
  for (std::size_t i = 0; i < kSpiClocksKhz.size(); ++i) {
    if (model.isMenuItemChoosable(ID_SPI_CLOCK_FIRST + static_cast<int>(i))) choosable.push_back(kSpiClocksKhz[i]);
  }
  return choosable;
}

// The menu offers what the attached programmer can do: a CH347 its clocks,
// the one in use checked, and a change confirmed on the status line.
TEST_F(SpiClockTest, ACh347OffersItsClocksAndAChangeIsConfirmed) {
  StartWindow();
  EXPECT_EQ(Model().menuItem(ID_SPI_CLOCK_INFO)->text, "CH347T runs at 30 MHz");
  EXPECT_EQ(Choosable(Model()), std::vector<std::uint32_t>(std::begin(kCh347ClocksKhz), std::end(kCh347ClocksKhz)));
  Choose(7500);
  EXPECT_EQ(Status(), "SPI clock set to 7.5 MHz, from the next command on...");
  EXPECT_FALSE(StatusIsError());
  Run(IDC_DETECT);
  EXPECT_EQ(Model().menuItem(ID_SPI_CLOCK_INFO)->text, "CH347T runs at 7.5 MHz");
}

// An FTDI adapter offers its own steps, 30 MHz to 1 MHz, its 15 MHz in use.
TEST_F(SpiClockTest, AnFtdiAdapterOffersItsOwnSteps) {
  sim_.unset(test::SimSetting::ch347Chip)
      .set(test::SimSetting::backend, "ft232h")
      .set(test::SimSetting::ft232hChip, Path("chip.bin"));
  StartWindow();
  EXPECT_EQ(Model().menuItem(ID_SPI_CLOCK_INFO)->text, "FT232H runs at 15 MHz");
  EXPECT_EQ(Choosable(Model()), std::vector<std::uint32_t>(std::begin(kFt232hClocksKhz), std::end(kFt232hClocksKhz)));
  EXPECT_EQ(Checked(), std::vector<std::uint32_t>{15000});
  Choose(10000);
  EXPECT_EQ(Status(), "SPI clock set to 10 MHz, from the next command on...");
  Run(IDC_DETECT);
  EXPECT_EQ(Model().menuItem(ID_SPI_CLOCK_INFO)->text, "FT232H runs at 10 MHz");
}

struct ClockMenuCase {
  const char* label;
  const char* backend;
  bool plugged;
  bool choosable;
  const char* info;
};

class ClockMenuTest : public ChipTest, public ::testing::WithParamInterface<ClockMenuCase> {
 protected:
  void TearDown() override {
    ::unsetenv("OSTRAVE_CH341A_SIM_CHIP");
    ChipTest::TearDown();
  }
};

// A programmer that cannot set its clock greys the clocks and shows its own;
// without a programmer the clocks stay a choice for the next one.
TEST_P(ClockMenuTest, OffersOnlyWhatTheProgrammerCanDo) {
  const ClockMenuCase& c = GetParam();
  ::setenv("OSTRAVE_BACKEND", c.backend, 1);
  ::setenv("OSTRAVE_CH341A_SIM_CHIP", Path("chip.bin").c_str(), 1);
  WriteChip(Erased(k128K));
  Plug(c.plugged);
  StartWindow();
  EXPECT_EQ(Model().menuItem(ID_SPI_CLOCK_INFO)->text, c.info);
  EXPECT_FALSE(Model().isMenuItemChoosable(ID_SPI_CLOCK_INFO));
  for (std::size_t i = 0; i < kSpiClocksKhz.size(); ++i) {
    EXPECT_EQ(Model().isMenuItemChoosable(ID_SPI_CLOCK_FIRST + static_cast<int>(i)), c.choosable) << kSpiClocksKhz[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Programmers, ClockMenuTest,
                         ::testing::Values(ClockMenuCase{"ch341a", "ch341a", true, false, "CH341A: fixed at 1.4 MHz"},
                                           ClockMenuCase{"simulated", "sim", true, false,
                                                         "simulated: no SPI clock to set"},
                                           ClockMenuCase{"none", "sim", false, true, "no programmer answers"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A damaged or foreign settings file costs the choice, not the start.
TEST(ClockSettingTest, OnlyAClockOfTheMenuIsTakenFromTheFile) {
  const test::TempDir dir("brevix-clock-setting");
  const std::string path = dir.file("programmer.ini");
  struct Case {
    const char* content;
    std::optional<std::uint32_t> khz;
  } cases[] = {
      {"[Programmer]\nSpiClockKHz=7500\n", 7500},
      {"[programmer]\r\nspiclockkhz = 60000\r\n", 60000},
      {"[Programmer]\nSpiClockKHz=45000\n", std::nullopt},
      {"[Programmer]\nSpiClockKHz=15\n", std::nullopt},
      {"[Other]\nSpiClockKHz=7500\n", std::nullopt},
      {"\xff\xfe garbage", std::nullopt},
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(LoadSpiClock(path), c.khz) << c.content;
  }
  std::filesystem::remove(path);
  EXPECT_EQ(LoadSpiClock(path), std::nullopt);
  ASSERT_TRUE(StoreSpiClock(path, 3750));
  EXPECT_EQ(Slurp(path), "[Programmer]\nSpiClockKHz=3750\n");
  EXPECT_EQ(LoadSpiClock(path), 3750u);
  std::filesystem::remove(path);
  EXPECT_FALSE(StoreSpiClock("/nonexistent-folder/programmer.ini", 3750));
}

}  // namespace
}  // namespace brevix::app
