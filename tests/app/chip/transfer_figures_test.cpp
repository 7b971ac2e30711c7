// The figures the window's time text and the clock menu and --clock show.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "app/chip/spi_clock.h"
#include "app/chip/transfer_figures.h"
#include "devices/ostrave/ch347_clock.h"
#include "devices/ostrave/ft232h_link.h"

namespace brevix::app {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;

TEST(TransferFiguresTest, TheTimeTextSaysElapsedSpeedAndTimeLeft) {
  struct Case {
    double command;
    std::uint64_t done, reference;
    double step;
    const char* text;
  } cases[] = {
      {0.0, 0, 0, 0.0, "0:00"},                                  // a step just begun
      {12.4, 0, 0, 12.4, "0:12"},                                // the erase: no reference
      {3.0, 0, 4 * kMiB, 1.0, "0:03"},                           // nothing moved yet
      {1.0, kMiB, 4 * kMiB, 1.0, "0:01  1.0 MiB/s  0:03 left"},  //
      // In Auto the elapsed time counts from the erase, the speed from the step.
      {62.0, 2 * kMiB, 8 * kMiB, 2.0, "1:02  1.0 MiB/s  0:06 left"},
      {5.0, 8 * kMiB, 8 * kMiB, 5.0, "0:05  1.6 MiB/s"},  // done: nothing left to tell
      {4000.0, 100 * 1024, 200 * 1024, 4000.0, "1:06:40  26 B/s  1:06:40 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransferTimeText(c.command, c.done, c.reference, c.step), c.text);
  }
}

// Auto's time left counts the steps still to come: the burn's rest and the
// verify after it, and at the burn's end the verify alone; the erase,
// whose end nothing tells, shows no time left.
TEST(TransferFiguresTest, TheTimeLeftCountsTheStepsStillToCome) {
  EXPECT_EQ(TransferTimeText(10.0, kMiB, 4 * kMiB, 1.0, 2.0), "0:10  1.0 MiB/s  0:05 left");
  EXPECT_EQ(TransferTimeText(10.0, 4 * kMiB, 4 * kMiB, 4.0, 2.0), "0:10  1.0 MiB/s  0:02 left");
  EXPECT_EQ(TransferTimeText(10.0, 0, 0, 10.0, 30.0), "0:10");
  EXPECT_EQ(TransferTimeText(10.0, kMiB, 4 * kMiB, 1.0, -1.0), "0:10  1.0 MiB/s  0:03 left");
}

TEST(TransferFiguresTest, TheTimeTakenKeepsTenthsUnderAMinute) {
  EXPECT_EQ(TimeTakenText(0.26), "took 0.3 s");
  EXPECT_EQ(TimeTakenText(59.9), "took 59.9 s");
  EXPECT_EQ(TimeTakenText(59.96), "took 1:00");
  EXPECT_EQ(TimeTakenText(125.0), "took 2:05");
  EXPECT_EQ(TimeTakenText(-1.0), "took 0.0 s");
}

TEST(SpiClockTextTest, EveryClockReadsBackFromItsOwnText) {
  for (const std::uint32_t khz : kSpiClocksKhz) {
    EXPECT_EQ(ParseClockMhz(ClockText(khz, false)), khz);
    EXPECT_EQ(ParseClockMhz(ClockText(khz)), khz) << ClockText(khz);
  }
  EXPECT_EQ(ClockText(1875), "1.875 MHz");
  EXPECT_EQ(ClockText(7500, false), "7.5");
  EXPECT_EQ(ClockText(1500), "1.5 MHz");
  EXPECT_EQ(ParseClockMhz("15mhz"), 15000u);
}

TEST(SpiClockTextTest, OnlyTheClocksOfTheListAreTaken) {
  for (const char* text : {"", "45", "30000", "7,5", "07.5", "60.0", "-30", "MHz", "30 30"}) {
    EXPECT_EQ(ParseClockMhz(text), std::nullopt) << "'" << text << "'";
  }
}

// Each programmer's steps are the device library's, fastest first, its
// default among them; the menu holds every one of them, each once.
TEST(SpiClockStepsTest, EachProgrammersStepsAreTheLibrarysAndAllAreInTheMenu) {
  struct {
    const char* backend;
    std::span<const ostrave::ClockStep> library;
    int defaultDivisor;
  } programmers[] = {{"ch347", ostrave::kCh347Clocks, ostrave::kDefaultCh347Divisor},
                     {"ft232h", ostrave::kFt232hClocks, ostrave::kFt232hClockSteps.defaultDivisor}};
  std::set<std::uint32_t> every;
  for (const auto& p : programmers) {
    SCOPED_TRACE(p.backend);
    const ProgrammerClocks* clocks = ClocksOf(p.backend);
    ASSERT_NE(clocks, nullptr);
    ASSERT_EQ(clocks->khz.size(), p.library.size());
    for (std::size_t i = 0; i < p.library.size(); ++i) {
      EXPECT_EQ(clocks->khz[i], p.library[i].khz);
      EXPECT_EQ(ParseClockMhz(p.library[i].mhzText), p.library[i].khz) << "the menu names it alike";
      if (p.library[i].divisor == p.defaultDivisor) {
        EXPECT_EQ(clocks->defaultKhz, p.library[i].khz);
      }
    }
    EXPECT_TRUE(std::is_sorted(clocks->khz.begin(), clocks->khz.end(), std::greater<>()));
    every.insert(clocks->khz.begin(), clocks->khz.end());
  }
  EXPECT_EQ(ClocksOf("ch341a"), nullptr);
  EXPECT_EQ(ClocksOf("sim"), nullptr);
  EXPECT_EQ(std::set<std::uint32_t>(kSpiClocksKhz.begin(), kSpiClocksKhz.end()), every);
  EXPECT_EQ(every.size(), kSpiClocksKhz.size());
  EXPECT_TRUE(std::is_sorted(kSpiClocksKhz.begin(), kSpiClocksKhz.end(), std::greater<>()));
}

}  // namespace
}  // namespace brevix::app
