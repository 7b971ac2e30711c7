// What qarm_flash says of a write of changed blocks and of a region that
// did not work: where the chip was left, which stretch holds neither its
// old bytes nor FILE's, and which region did not fit and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/job.h"
#include "cli/messages.h"

namespace brevix::cli {
namespace {

using app::ChipFailure;
using app::ChipOutcome;
using app::ChipStep;

struct LineCase {
  const char* name;
  ChipOutcome outcome;
  const char* line;
  int exitCode;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// A stop's status when no signal is known: Ctrl+C's.
constexpr int kStopped = 130;

ChipOutcome Write(ChipStep step, ChipFailure failure) {
  ChipOutcome outcome;
  outcome.command = app::ChipCommand::Write;
  outcome.step = step;
  outcome.failure = failure;
  outcome.chipSize = 1u << 20;
  return outcome;
}

// A write that got to `doneTo` (having erased and burned up to there).
ChipOutcome Left(ChipOutcome outcome, std::uint64_t doneTo, std::optional<app::ChipSpan> unfinished) {
  outcome.write.doneTo = doneTo;
  outcome.write.erases = doneTo != 0 ? 1 : 0;
  outcome.write.erased = doneTo;
  outcome.write.programmed = doneTo;
  outcome.write.unfinished = unfinished;
  outcome.reached = unfinished ? unfinished->address : doneTo;
  return outcome;
}

ChipOutcome Device(ChipOutcome outcome) {
  outcome.device = {.error = app::DeviceError::ProgrammerGone, .text = "the programmer is gone"};
  return outcome;
}

ChipOutcome Region(ChipFailure failure, std::size_t region) {
  ChipOutcome outcome;
  outcome.command = app::ChipCommand::Erase;
  outcome.failure = failure;
  outcome.chipSize = 1u << 20;
  outcome.imageLength = 4096;
  outcome.region = region;
  outcome.regionSpan = {0x10100, 0x100};
  outcome.eraseUnit = 4096;
  return outcome;
}

class WriteMessageTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(WriteMessageTest, SaysWhereTheChipWasLeft) {
  const LineCase& c = GetParam();
  Options options;
  options.command = Command::Write;
  options.file = "bios.bin";
  const std::vector<std::string> regions = {"region 'fd' (000000h-000FFFh)", "region 'bios' (001000h-0FFFFFh)"};
  EXPECT_EQ(FailureLine(options, c.outcome, regions), c.line);
  EXPECT_EQ(FailureExitCode(options, c.outcome.failure), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WriteMessageTest,
    ::testing::Values(
        LineCase{"stopped_between_blocks", Left(Write(ChipStep::Write, ChipFailure::Stopped), 0x30000, std::nullopt),
                 "stopped: the chip holds bios.bin below 030000h and its old bytes from there: write again to finish",
                 kStopped},
        LineCase{"stopped_after_a_chip_erase",
                 Left(Write(ChipStep::Write, ChipFailure::Stopped), 0, app::ChipSpan{0x40000, 0xC0000}),
                 "stopped: 040000h-0FFFFFh is erased and holds neither its old bytes nor bios.bin's; the chip holds "
                 "bios.bin below 000000h and its old bytes from there: write again before the chip is used",
                 kStopped},
        LineCase{"stopped_in_the_compare", Write(ChipStep::Compare, ChipFailure::Stopped),
                 "stopped in the compare: the chip is as it was", kStopped},
        LineCase{"stopped_in_the_verify", Left(Write(ChipStep::Verify, ChipFailure::Stopped), 0x40000, std::nullopt),
                 "stopped in the verify: the chip holds bios.bin, written; verified up to 040000h, no difference so "
                 "far",
                 kStopped},
        LineCase{"unplugged_after_an_erase",
                 Device(Left(Write(ChipStep::Write, ChipFailure::Device), 0x20000, app::ChipSpan{0x22000, 0xE000})),
                 "the write stopped at 022000h (the programmer is gone): plug the programmer in again; 022000h-02FFFFh "
                 "is erased and holds neither its old bytes nor bios.bin's; the chip holds bios.bin below 020000h and "
                 "its old bytes from there: write again before the chip is used",
                 EXIT_FAILED},
        LineCase{"compare_cannot_read", Device(Left(Write(ChipStep::Compare, ChipFailure::Device), 0x5000, std::nullopt)),
                 "the compare could not read the chip at 005000h (the programmer is gone): plug the programmer in "
                 "again; nothing was changed",
                 EXIT_FAILED},
        LineCase{"file_cut_short_while_writing",
                 Left(Write(ChipStep::Write, ChipFailure::File), 0x10000, app::ChipSpan{0x10000, 0x10000}),
                 "bios.bin could not be read to its end (was it cut short meanwhile?); 010000h-01FFFFh is erased and "
                 "holds neither its old bytes nor bios.bin's; the chip holds bios.bin below 010000h and its old bytes "
                 "from there: write again before the chip is used",
                 EXIT_USAGE},
        LineCase{"protected_before_anything_changed",
                 [] {
                   ChipOutcome o = Left(Write(ChipStep::Write, ChipFailure::Protected), 0, std::nullopt);
                   o.device = {.error = app::DeviceError::Protected, .text = "the whole chip is protected"};
                   return o;
                 }(),
                 "the chip is write-protected (the whole chip is protected): run 'qarm_flash protect --clear' first, "
                 "or pass --unprotect to clear it for this command and put it back afterwards; nothing was changed",
                 EXIT_FAILED},
        LineCase{"only_whole_chip_erases", Write(ChipStep::Compare, ChipFailure::NoRangeErase),
                 "the chip (or libostrave) erases only the whole chip, and part of it would need an erase: use write "
                 "--full without a region, or update libostrave; nothing was changed",
                 EXIT_FAILED},
        LineCase{"region_past_the_end", Region(ChipFailure::OutsideChip, 1),
                 "region 'bios' (001000h-0FFFFFh) reaches past the chip's end (1 MiB, up to 0FFFFFh): nothing was "
                 "changed",
                 EXIT_USAGE},
        LineCase{"image_short_of_a_region", Region(ChipFailure::ImageShort, 0),
                 "bios.bin (4 KiB) does not hold all of region 'fd' (000000h-000FFFh): nothing was changed", EXIT_USAGE},
        LineCase{"unaligned_erase", Region(ChipFailure::Unaligned, 0),
                 "region 'fd' (000000h-000FFFh) does not start and end on the chip's 4 KiB erase blocks: erase the "
                 "blocks it touches (--offset 0x10000 --length 0x1000), or use write, which keeps the bytes around "
                 "it; nothing was changed",
                 EXIT_USAGE}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::cli
