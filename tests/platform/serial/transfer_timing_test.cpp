// The time-out rules of reads and writes, without a clock.
#include <optional>

#include <gtest/gtest.h>

#include "platform/serial/constants.h"
#include "platform/serial/port_state.h"
#include "platform/serial/transfer_timing.h"

namespace brevix::platform::serial {
namespace {

using Mode = ReadRule::Mode;
constexpr std::uint32_t M = MAXDWORD;

TEST(ReadRule, FromTimeouts) {
  const struct {
    COMMTIMEOUTS timeouts;
    std::uint32_t bytes;
    Mode mode;
    std::optional<std::uint64_t> total;
    std::optional<std::uint32_t> interval;
  } cases[] = {
      {{0, 0, 0, 0, 0}, 10, Mode::waitForAll, std::nullopt, std::nullopt},
      {{M, 0, 0, 0, 0}, 10, Mode::returnAtOnce, std::nullopt, std::nullopt},
      {{M, M, 100, 0, 0}, 10, Mode::returnOnAnyByte, 100, std::nullopt},
      // Only a constant strictly between 0 and MAXDWORD makes the any-byte case.
      {{M, M, 0, 0, 0}, 2, Mode::waitForAll, std::uint64_t{M} * 2, std::nullopt},
      {{0, 0, 50, 0, 0}, 10, Mode::waitForAll, 50, std::nullopt},
      {{0, 4, 100, 0, 0}, 10, Mode::waitForAll, 140, std::nullopt},
      {{4, 4, 100, 0, 0}, 10, Mode::waitForAll, 140, 4},
      {{20, 0, 0, 0, 0}, 10, Mode::waitForAll, std::nullopt, 20},
      // No 32-bit wrap in constant + multiplier x bytes.
      {{0, M, M, 0, 0}, M, Mode::waitForAll, std::uint64_t{M} * M + M, std::nullopt},
  };
  for (const auto& c : cases) {
    const ReadRule rule = readRule(c.timeouts, c.bytes);
    EXPECT_EQ(rule.mode, c.mode);
    EXPECT_EQ(rule.totalMs, c.total);
    EXPECT_EQ(rule.intervalMs, c.interval);
  }
}

TEST(ReadRule, WhenAReadEnds) {
  const ReadRule all = readRule({0, 0, 0, 0, 0}, 10);
  const ReadRule atOnce = readRule({M, 0, 0, 0, 0}, 10);
  const ReadRule anyByte = readRule({M, M, 100, 0, 0}, 10);
  const ReadRule total = readRule({0, 0, 50, 0, 0}, 10);
  const ReadRule interval = readRule({20, 0, 0, 0, 0}, 10);
  const struct {
    const char* what;
    const ReadRule& rule;
    std::uint32_t done;
    std::uint64_t sinceStart;
    std::optional<std::uint64_t> sinceLastByte;
    bool ends;
  } cases[] = {
      {"no time-outs, partial, long after", all, 9, 1000000, 1000000, false},
      {"no time-outs, all in", all, 10, 0, 0, true},
      {"at once, nothing there", atOnce, 0, 0, std::nullopt, true},
      {"any byte, nothing yet", anyByte, 0, 99, std::nullopt, false},
      {"any byte, one byte", anyByte, 1, 0, 0, true},
      {"any byte, constant passed", anyByte, 0, 100, std::nullopt, true},
      {"total, before it", total, 3, 49, 1, false},
      {"total, reached", total, 3, 50, 1, true},
      {"interval, before the first byte", interval, 0, 1000000, std::nullopt, false},
      {"interval, gap too short", interval, 3, 1000, 19, false},
      {"interval, gap reached", interval, 3, 1000, 20, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readEnds(c.rule, 10, c.done, c.sinceStart, c.sinceLastByte), c.ends) << c.what;
  }
}

TEST(ReadRule, NextDeadlineIsTheNearerOfTotalAndInterval) {
  const ReadRule both = readRule({20, 0, 100, 0, 0}, 10);
  EXPECT_EQ(readNextDeadlineMs(both, 30, std::nullopt), 70u);
  EXPECT_EQ(readNextDeadlineMs(both, 30, 5), 15u);
  EXPECT_EQ(readNextDeadlineMs(both, 95, 5), 5u);
  EXPECT_EQ(readNextDeadlineMs(both, 200, 5), 0u);
  EXPECT_EQ(readNextDeadlineMs(readRule({0, 0, 0, 0, 0}, 10), 30, 5), std::nullopt);
}

TEST(WriteTimeouts, TotalIsConstantPlusMultiplierTimesBytes) {
  EXPECT_EQ(writeTotalMs({0, 0, 0, 0, 0}, 100), std::nullopt);
  EXPECT_EQ(writeTotalMs({0, 0, 0, 5, 0}, 100), 500u);
  EXPECT_EQ(writeTotalMs({0, 0, 0, 4, 100}, 10), 140u);
  EXPECT_EQ(writeTotalMs({0, 0, 0, 0, 100}, 0), 100u);
}

TEST(ReadTimeouts, AllThreeMaxdwordIsInvalid) {
  EXPECT_TRUE(readTimeoutsInvalid({M, M, M, 0, 0}));
  EXPECT_FALSE(readTimeoutsInvalid({M, M, 100, 0, 0}));
  EXPECT_FALSE(readTimeoutsInvalid({0, M, M, 0, 0}));
}

TEST(LineErrors, EachMovedCounterSetsItsFlag) {
  const LineCounters base{10, 20, 30, 40, 50};
  const struct {
    void (*move)(LineCounters&);
    std::uint32_t flags;
  } cases[] = {
      {[](LineCounters&) {}, 0},
      {[](LineCounters& c) { ++c.frame; }, CE_FRAME},
      {[](LineCounters& c) { ++c.overrun; }, CE_OVERRUN},
      {[](LineCounters& c) { c.parity += 3; }, CE_RXPARITY},
      {[](LineCounters& c) { ++c.brk; }, CE_BREAK},
      {[](LineCounters& c) { ++c.bufferOverrun; }, CE_RXOVER},
      {[](LineCounters& c) { ++c.frame; ++c.brk; }, CE_FRAME | CE_BREAK},
  };
  for (const auto& c : cases) {
    LineCounters after = base;
    c.move(after);
    EXPECT_EQ(lineErrors(base, after), c.flags);
  }
  // A counter that wraps still moved.
  LineCounters wrapped = base;
  wrapped.frame = 0xFFFFFFFF;
  LineCounters next = wrapped;
  next.frame = 0;
  EXPECT_EQ(lineErrors(wrapped, next), CE_FRAME);
}

}  // namespace
}  // namespace brevix::platform::serial
