// The progress line's words and figures.
#include "cli/progress_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brevix::cli {
namespace {

using app::ChipStep;

// One call of ProgressText: done and reference are byte counts, seconds is the time elapsed so
// far. The erase case has a reference of 0, so no percentage can be worked out from it.
struct LineCase {
  const char* name;
  ChipStep step;
  std::uint64_t done, reference;
  double seconds;
  const char* text;
};

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, ShowsStepPercentSpeedAndTimeLeft) {
  const LineCase& c = GetParam();
  EXPECT_EQ(ProgressText(c.step, c.done, c.reference, c.seconds), c.text);
}

// The 64-bit type keeps products such as 128 * kMiB in 64-bit arithmetic.
constexpr std::uint64_t kMiB = 1u << 20;

// In "quarter", 4 MiB in 2 s is 2.0 MiB/s, and the remaining 12 MiB take 6 s. In "hours_left", the
// speed is 102.4 B/s: it is shown as 102, but the time left comes from the unrounded value,
// 134216704 / 102.4 = 1310710 s, or 364:05:10. No speed appears at 0 seconds, and no time left
// once the count reaches the reference.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLineTest,
    ::testing::Values(LineCase{"start", ChipStep::Burn, 0, 16 * kMiB, 0.0, "burn          0%"},
                      LineCase{"quarter", ChipStep::Burn, 4 * kMiB, 16 * kMiB, 2.0, "burn         25%  2.0 MiB/s  0:06 left"},
                      LineCase{"slow_read", ChipStep::Read, 512 * 1024, 128 * kMiB, 4.0,
                               "read          0%  128 KiB/s  17:00 left"},
                      LineCase{"hours_left", ChipStep::Verify, 1024, 128 * kMiB, 10.0,
                               "verify        0%  102 B/s  364:05:10 left"},
                      LineCase{"done", ChipStep::EmptyCheck, 8 * kMiB, 8 * kMiB, 0.5, "blank check 100%  16.0 MiB/s"},
                      // A count past the reference (an image cut to the chip) stops at 100.
                      LineCase{"past_reference", ChipStep::Verify, 3 * kMiB, 2 * kMiB, 1.0, "verify      100%  3.0 MiB/s"},
                      // The erase is one call: the time it has taken.
                      LineCase{"erase", ChipStep::Erase, 0, 0, 75.4, "erase       1:15"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  std::uint64_t bytes;
  const char* text;
};

TEST(SizeTextTest, UsesTheLargestUnitThatFits) {
  const SizeCase cases[] = {{1, "1 byte"},          {100, "100 bytes"},        {1536, "1536 bytes"},
                            {300 * 1024, "300 KiB"}, {16 * kMiB, "16 MiB"},      {3 * kMiB / 2, "1.5 MiB"},
                            {128 * kMiB, "128 MiB"}, {20000000, "19.1 MiB"},
                            // Rounded, a byte past 2 MiB would read as 2 MiB.
                            {2 * kMiB + 1, "2097153 bytes"}};
  // The cases share one test, so the streamed byte count is what identifies a failing one.
  for (const SizeCase& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace brevix::cli
