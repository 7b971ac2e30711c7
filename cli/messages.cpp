#include "cli/messages.h"

#include <cstdio>

#include "app/chip/spi_clock.h"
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

std::string DeviceFailureLine(const Options& options, const ChipOutcome& outcome) {
  const std::string at = AddressText(outcome.bytes);
  const std::string reason = Reason(outcome);
  const std::string check = SeatOrCable(outcome);
  switch (outcome.step.value_or(ChipStep::Read)) {
    case ChipStep::Erase:
      return "the erase failed (" + reason + "): check that the chip sits firmly in the socket and try again";
    case ChipStep::Burn:
      if (outcome.bytes == 0) return "nothing was burned (" + reason + "): erase the chip first, or use write";
      return "the burn stopped at " + at + " after " + SizeText(outcome.bytes) + " (" + reason + "): " + check +
             ", then write again";
    case ChipStep::Verify:
      return "the verify could not read the chip at " + at + " (" + reason + "): " + check +
             SlowerClockAdvice(outcome);
    case ChipStep::EmptyCheck:
      return "the blank check could not read the chip at " + at + " (" + reason + "): " + check;
    case ChipStep::Read: break;
  }
  return "the read stopped at " + at + " (" + reason + "): " + check + "; " + options.file + " was not written";
}

std::string StoppedLine(const Options& options) {
  switch (options.command) {
    case Command::Write:
    case Command::Burn: return "stopped: the chip holds only part of " + options.file;
    case Command::Erase: return "stopped: the chip may be erased only in part";
    case Command::Read: return "stopped: " + options.file + " was not written";
    default: return "stopped";
  }
}

std::string SizeUnknownLine(const ChipOutcome& outcome) {
  std::string name = app::ChipNameText(outcome.identity);
  if (name.empty()) name = "the chip";
  return "the chip's size cannot be told (" + name + "): give it with --type, for example --type 25X16";
}

}  // namespace

std::string AddressText(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, address >= (16u << 20) ? "%08llXh" : "%06llXh",
                static_cast<unsigned long long>(address));
  return text;
}

std::string NoProgrammerLine(int device) {
  if (device > 0) return "programmer " + std::to_string(device) + " does not answer: is it attached? (see --all)";
  return "no programmer answers: check that it is plugged in (a CH341A needs its jumper on SPI/I2C)";
}

std::string NoChipLine() { return "no chip answers: check that it sits in the socket, pin 1 as marked"; }

std::string FailureLine(const Options& options, const ChipOutcome& outcome) {
  switch (outcome.failure) {
    case ChipFailure::None: return "";
    case ChipFailure::NoProgrammer: return NoProgrammerLine(options.device);
    case ChipFailure::NoChip: return NoChipLine();
    case ChipFailure::SizeUnknown: return SizeUnknownLine(outcome);
    case ChipFailure::BeyondReach:
      return "a chip whose size cannot be told is reached with 3-byte addresses only: give --type 25X128 or smaller";
    case ChipFailure::NoImage: return options.file + " cannot be read";
    case ChipFailure::Declined: {
      const std::string chip = SizeText(outcome.chipSize);
      return options.file + " (" + SizeText(outcome.imageLength) + ") is larger than the chip (" + chip +
             "): nothing was changed; pass --yes to burn its first " + chip + " and leave the rest out";
    }
    case ChipFailure::Protected:
      return "the chip is write-protected: run 'qarm_flash protect --clear', then try again (" + Reason(outcome) + ")";
    case ChipFailure::Device: return DeviceFailureLine(options, outcome);
    case ChipFailure::File:
      if (options.command == Command::Read) {
        return options.file + " could not be written in full (is the disk full?): it is as it was";
      }
      return options.file + " could not be read to its end (was it cut short meanwhile?): the chip holds only part of it";
    case ChipFailure::NotEmpty:
      return "the chip is not empty: the first byte other than FF is at " + AddressText(outcome.firstUsed) +
             "; erase it first";
    case ChipFailure::Differences: {
      const std::int64_t n = outcome.differences;
      return std::to_string(n) + (n == 1 ? " byte differs" : " bytes differ") + " between " + options.file +
             " and the chip: write it again" + SlowerClockAdvice(outcome);
    }
    case ChipFailure::Stopped: return StoppedLine(options);
  }
  return "the command failed";
}

int FailureExitCode(const Options& options, app::ChipFailure failure) {
  switch (failure) {
    case ChipFailure::None: return EXIT_DONE;
    case ChipFailure::NoProgrammer: return EXIT_NO_PROGRAMMER;
    case ChipFailure::File: return options.command == Command::Read ? EXIT_FAILED : EXIT_USAGE;
    case ChipFailure::NoImage: return EXIT_USAGE;
    default: return EXIT_FAILED;
  }
}

}  // namespace brevix::cli
