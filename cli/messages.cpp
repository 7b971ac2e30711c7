#include "cli/messages.h"

#include <cstdio>

#include "app/chip/spi_clock.h"
#include "cli/console.h"
#include "cli/image_files.h"
#include "cli/job.h"
#include "cli/progress_text.h"

namespace brevix::cli {
namespace {

using app::ChipFailure;
using app::ChipOutcome;
using app::ChipStep;

std::string Reason(const ChipOutcome& outcome) {
  return outcome.device.text.empty() ? "the programmer gave no reason" : outcome.device.text;
}

// A programmer that went away needs its cable, not the chip's seat.
std::string SeatOrCable(const ChipOutcome& outcome) {
  return outcome.device.error == app::DeviceError::ProgrammerGone ? "plug the programmer in again"
                                                                  : "check the chip and its seat";
}

// A verify that fails at a fast clock may be the clock's fault: a chip or
// a test clip that cannot keep up reads back wrong bytes.
std::string SlowerClockAdvice(const ChipOutcome& outcome) {
  const std::uint32_t khz = outcome.clockKhz;
  if (khz < app::kFastClockKhz) return "";
  return "; at " + app::ClockText(khz) + " a slower clock may help: try --clock " + app::ClockText(khz / 2, false);
}

std::string Name(const Options& options) { return ShownName(options.file, options.command == Command::Read); }

// The address a step had reached: its bytes done on the whole chip; the
// address itself on regions, and in a write of changed blocks, whose bytes
// are not where it is.
std::string ReachedText(const ChipOutcome& outcome) {
  const bool apart = outcome.regions || outcome.command == app::ChipCommand::Write;
  return AddressText(apart ? outcome.reached : outcome.bytes);
}

// A burn's program call that failed has changed cells already: bits a
// program clears stay cleared, so a chip that was not erased there now
// holds a mix of its old bytes and FILE's. After write's own erase that
// cannot be the cause, and erasing first is no advice.
std::string BurnFailureLine(const Options& options, const ChipOutcome& outcome) {
  const std::string at = ReachedText(outcome);
  const std::string reason = Reason(outcome);
  const bool erasedFirst = options.command == Command::Write;
  if (!erasedFirst && outcome.device.error == app::DeviceError::NotWritten) {
    return "the burn stopped at " + at + ": the chip was not erased there, and its bytes from " + at +
           " on now mix old data and " + Name(options) + "'s (" + reason + "): erase the chip and burn again, or use write";
  }
  const std::string after = outcome.bytes == 0 ? "" : " after " + SizeText(outcome.bytes);
  return "the burn stopped at " + at + after + " (" + reason + "): " + SeatOrCable(outcome) + ", then " +
         (erasedFirst ? "write" : "burn") + " again";
}

// Where a write of changed blocks that did not finish left the chip.
std::string WriteLeftWords(const Options& options, const ChipOutcome& outcome) {
  const app::WriteFigures& figures = outcome.write;
  if (!figures.unfinished && figures.erases == 0 && figures.programmed == 0) return "nothing was changed";
  std::string words = "the chip holds " + Name(options) + " below " + AddressText(figures.doneTo) +
                      " and its old bytes from there";
  if (const std::optional<app::ChipSpan> left = figures.unfinished) {
    words = AddressText(left->address) + "-" + AddressText(left->End() - 1) +
            " is erased and holds neither its old bytes nor " + Name(options) + "'s; " + words +
            ": write again before the chip is used";
  } else {
    words += ": write again to finish";
  }
  return words;
}

std::string DeviceFailureLine(const Options& options, const ChipOutcome& outcome) {
  const std::string at = ReachedText(outcome);
  const std::string reason = Reason(outcome);
  const std::string check = SeatOrCable(outcome);
  switch (outcome.step.value_or(ChipStep::Read)) {
    case ChipStep::Erase:
      return "the erase failed (" + reason + "): check that the chip sits firmly in the socket and try again";
    case ChipStep::Burn: return BurnFailureLine(options, outcome);
    case ChipStep::Verify:
      return "the verify could not read the chip at " + at + " (" + reason + "): " + check +
             SlowerClockAdvice(outcome);
    case ChipStep::EmptyCheck:
      return "the blank check could not read the chip at " + at + " (" + reason + "): " + check;
    case ChipStep::Compare:
      return "the compare could not read the chip at " + at + " (" + reason + "): " + check + "; nothing was changed";
    case ChipStep::Write:
      return "the write stopped at " + at + " (" + reason + "): " + check + "; " + WriteLeftWords(options, outcome);
    case ChipStep::Read: break;
  }
  return "the read stopped at " + at + " (" + reason + "): " + check + "; " + Name(options) + " was not written";
}

// What the chip holds when a signal stopped the command, step by step.
std::string StoppedLine(const Options& options, const ChipOutcome& outcome) {
  const std::string at = ReachedText(outcome);
  const std::string file = Name(options);
  const std::string differences =
      outcome.differences == 0
          ? "no difference so far"
          : std::to_string(outcome.differences) + (outcome.differences == 1 ? " byte differed" : " bytes differed") +
                " up to there";
  if (!outcome.step) return "stopped before the chip was touched: it is as it was";
  switch (*outcome.step) {
    case ChipStep::Compare: return "stopped in the compare: the chip is as it was";
    case ChipStep::Write: return "stopped: " + WriteLeftWords(options, outcome);
    case ChipStep::Erase: return "stopped before the erase began: the chip is as it was";
    case ChipStep::Burn:
      if (options.command == Command::Write) {
        return "stopped: the chip is erased and holds " + file + " up to " + at + " (burned up to " + at +
               "); from there on it is erased";
      }
      return "stopped: burned up to " + at + " with " + file + "; from there on the chip holds what it held before";
    case ChipStep::Verify:
      if (outcome.command == app::ChipCommand::Write) {
        return "stopped in the verify: the chip holds " + file + ", written; verified up to " + at + ", " +
               differences;
      }
      if (options.command == Command::Write) {
        return "stopped in the verify: the chip is erased and burned with all of " + file + "; verified up to " + at +
               ", " + differences;
      }
      return "stopped: verified up to " + at + ", " + differences + "; the chip was not changed";
    case ChipStep::EmptyCheck: return "stopped: blank up to " + at + "; the chip was not changed";
    case ChipStep::Read: break;
  }
  return "stopped at " + at + ": " + file + " was not written; the chip was not changed";
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string Region(const std::vector<std::string>& regions, const ChipOutcome& outcome) {
  const std::size_t i = outcome.region.value_or(regions.size());
  return i < regions.size() ? regions[i] : std::string("the region");
}

// The blocks it touches, which an erase could be given instead.
std::string UnalignedLine(const std::vector<std::string>& regions, const ChipOutcome& outcome) {
  const std::uint64_t unit = outcome.eraseUnit != 0 ? outcome.eraseUnit : 1;
  const std::uint64_t first = outcome.regionSpan.address / unit * unit;
  const std::uint64_t end = (outcome.regionSpan.End() + unit - 1) / unit * unit;
  return Region(regions, outcome) + " does not start and end on the chip's " + SizeText(unit) +
         " erase blocks: erase the blocks it touches (--offset 0x" + Hex(first) + " --length 0x" + Hex(end - first) +
         "), or use write, which keeps the bytes around it; nothing was changed";
}

std::string SizeUnknownLine(const ChipOutcome& outcome) {
  std::string name = app::ChipNameText(outcome.identity);
  if (name.empty()) name = "the chip";
  return "the chip's size cannot be told (" + name +
         "): give it with --type, for example --type 25X16, or name the chip with --chip";
}

// A FILE of another size than the chip, refused before anything changed.
std::string DeclinedLine(const Options& options, const ChipOutcome& outcome) {
  const std::string chip = SizeText(outcome.chipSize);
  const std::string file = Name(options) + " (" + SizeText(outcome.imageLength) + ")";
  if (outcome.imageLength < outcome.chipSize) {
    return file + " is smaller than the chip (" + chip + "): nothing was changed; pass --pad to leave the rest of " +
           "the chip erased (FF)";
  }
  const char* what = options.command == Command::Verify ? "compare" : "burn";
  return file + " is larger than the chip (" + chip + "): nothing was changed; pass --yes to " + what +
         " its first " + chip + " and leave the rest out";
}

std::string FileLine(const Options& options, const ChipOutcome& outcome) {
  switch (options.command) {
    case Command::Read:
      if (options.UsesStandardStream()) {
        return "the standard output did not take all of the chip's bytes (was it closed early?)";
      }
      return Name(options) + " could not be written in full (is the disk full?): it is as it was";
    case Command::Verify:
      return Name(options) + " could not be read to its end (was it cut short meanwhile?): the verify stopped at " +
             AddressText(outcome.bytes) + "; the chip was not changed";
    default: break;
  }
  return Name(options) + " could not be read to its end (was it cut short meanwhile?): the chip holds only part of it";
}

}  // namespace

std::string AddressText(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, address >= (16u << 20) ? "%08llXh" : "%06llXh",
                static_cast<unsigned long long>(address));
  return text;
}

std::string OpenFailureLine(const app::DeviceFailure& why) {
  const auto said = [&why](const char* otherwise) { return why.text.empty() ? std::string(otherwise) : why.text; };
  switch (why.error) {
    case app::DeviceError::NoAccess:
      return "the programmer cannot be opened: " +
             said("no permission to open it: install its udev rule into /etc/udev/rules.d, then plug it in again");
    case app::DeviceError::InUse:
      return "the programmer cannot be opened: " + said("another program or driver holds it") +
             ": close that program and try again";
    case app::DeviceError::WrongMode:
      return "no programmer answers in SPI mode: " +
             said("it is attached in a mode without SPI: set its mode, then plug it in again");
    case app::DeviceError::ProgrammerGone:
      return "the programmer cannot be opened (" + said("the programmer gave no reason") + "): plug it in again";
    default: return "";
  }
}

std::string NoProgrammerLine(int device, const app::DeviceFailure& why) {
  if (std::string line = OpenFailureLine(why); !line.empty()) return line;
  if (device > 0) return "programmer " + std::to_string(device) + " does not answer: is it attached? (see --all)";
  return "no programmer answers: check that it is plugged in (a CH341A needs its jumper on SPI/I2C)";
}

std::string NoChipLine() { return "no chip answers: check that it sits in the socket, pin 1 as marked"; }

// A write of changed blocks that failed while it wrote also says where it
// left the chip.
std::string FailureLine(const Options& options, const ChipOutcome& outcome, const std::vector<std::string>& regions) {
  // A signal during the size question answers it No: that is a stop.
  if (Console::StopRequested() && (outcome.failure == ChipFailure::Declined || outcome.failure == ChipFailure::Stopped)) {
    return StoppedLine(options, outcome);
  }
  const bool writing = outcome.command == app::ChipCommand::Write && outcome.step == ChipStep::Write;
  if (writing && (outcome.failure == ChipFailure::Protected || outcome.failure == ChipFailure::File)) {
    const std::string why = outcome.failure == ChipFailure::Protected
                                ? "the chip is write-protected (" + Reason(outcome) +
                                      "): run 'qarm_flash protect --clear' first, or pass --unprotect to clear it "
                                      "for this command and put it back afterwards"
                                : Name(options) + " could not be read to its end (was it cut short meanwhile?)";
    return why + "; " + WriteLeftWords(options, outcome);
  }
  switch (outcome.failure) {
    case ChipFailure::None: return "";
    case ChipFailure::NoProgrammer: return NoProgrammerLine(options.device, outcome.device);
    case ChipFailure::NoChip: return NoChipLine();
    case ChipFailure::SizeUnknown: return SizeUnknownLine(outcome);
    case ChipFailure::BeyondReach:
      return "a chip whose size cannot be told is reached with 3-byte addresses only: give --type 25X128 or smaller";
    case ChipFailure::NoImage: return Name(options) + " cannot be read";
    case ChipFailure::Declined: return DeclinedLine(options, outcome);
    case ChipFailure::Protected:
      return "the chip is write-protected (" + Reason(outcome) +
             "): run 'qarm_flash protect --clear' first, or pass --unprotect to clear it for this command and put "
             "it back afterwards";
    case ChipFailure::Device: return DeviceFailureLine(options, outcome);
    case ChipFailure::File: return FileLine(options, outcome);
    case ChipFailure::NotEmpty:
      return std::string(outcome.regions ? "the region" : "the chip") +
             " is not empty: the first byte other than FF is at " + AddressText(outcome.firstUsed) + "; erase it first";
    case ChipFailure::Differences: {
      const std::int64_t n = outcome.differences;
      return std::to_string(n) + (n == 1 ? " byte differs" : " bytes differ") + " between " + Name(options) +
             " and the chip: write it again" + SlowerClockAdvice(outcome);
    }
    case ChipFailure::Stopped: return StoppedLine(options, outcome);
    case ChipFailure::OutsideChip:
      return Region(regions, outcome) + " reaches past the chip's end (" + SizeText(outcome.chipSize) +
             ", up to " + AddressText(outcome.chipSize - 1) + "): nothing was changed";
    case ChipFailure::ImageShort:
      return Name(options) + " (" + SizeText(outcome.imageLength) + ") does not hold all of " + Region(regions, outcome) +
             ": nothing was changed";
    case ChipFailure::Overlap: return Region(regions, outcome) + " overlaps another region: nothing was changed";
    case ChipFailure::Unaligned: return UnalignedLine(regions, outcome);
    case ChipFailure::NoRangeErase:
      return "the chip (or libostrave) erases only the whole chip, and part of it would need an erase: use write "
             "--full without a region, or update libostrave; nothing was changed";
  }
  return "the command failed";
}

int FailureExitCode(const Options& options, app::ChipFailure failure) {
  if (Console::StopRequested() && (failure == ChipFailure::Declined || failure == ChipFailure::Stopped)) {
    return StopExitCode();
  }
  switch (failure) {
    case ChipFailure::None: return EXIT_DONE;
    case ChipFailure::NoProgrammer: return EXIT_NO_PROGRAMMER;
    case ChipFailure::File: return options.command == Command::Read ? EXIT_FAILED : EXIT_USAGE;
    case ChipFailure::NoImage:
    case ChipFailure::ImageShort:
    case ChipFailure::OutsideChip:
    case ChipFailure::Overlap:
    case ChipFailure::Unaligned: return EXIT_USAGE;
    case ChipFailure::Stopped: return StopExitCode();
    default: return EXIT_FAILED;
  }
}

int StopExitCode() {
  const int signal = Console::StopSignal();
  return signal != 0 ? 128 + signal : 130;
}

}  // namespace brevix::cli
