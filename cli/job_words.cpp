/*
 * Turns the facts of a chip, a programmer, a device call or a finished command into the lines the
 * user reads. The functions keep no state and touch no device: they take filled structures and
 * return text. A fact that is missing, mostly marked by 0 or an empty text, is either left out or
 * said to be unknown. The small helpers at the top fix the number formats and the longer phrases,
 * and the functions after them join these into whole lines.
 */
#include "cli/job_words.h"

#include <cstdio>
#include <cstring>

#include "app/chip/chip_identity.h"
#include "app/chip/chip_types.h"
#include "app/chip/spi_clock.h"
#include "cli/chip_list.h"
#include "cli/image_files.h"
#include "cli/progress_text.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::cli {
namespace {

// One decimal is kept, so 12.34 becomes "12.3 s".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// The digits are a least width, filled with zeros, and longer values are not cut: 4096 with 6
// digits gives 0x001000. Even a full 64-bit value needs only 19 characters with its end mark.
std::string Hex(std::int64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// Both ids get four lower-case digits, so 12h and ABh give "0012:00ab".
std::string Usb(std::uint16_t vendor, std::uint16_t product) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
  return text;
}

// Where the chip's facts came from.
std::string Source(const app::ChipIdentity& identity) {
  // The first match wins, so the order is a ranking: a chip named by the user comes before what
  // the flags say, and the table goes before SFDP if both flags are set.
  if (identity.Forced()) return "named with --chip";
  if ((identity.flags & OSTRAVE_CHIP_IN_TABLE) != 0) return "from the chip table";
  if ((identity.flags & OSTRAVE_CHIP_SFDP) != 0) return "from its SFDP";
  if ((identity.flags & OSTRAVE_CHIP_RES_ONLY) != 0) return "from its RES signature";
  return "not in the chip table, no SFDP";
}

// "wrote FILE: 64 KiB of 8 MiB differed; erased 64 KiB (1 erase), burned
// 64 KiB, verified 64 KiB"
std::string ChangesLine(const std::string& file, const app::WriteFigures& f) {
  // Both figures must be 0 for "nothing written"; blocks that were erased but needed no burning
  // still count as a change.
  if (f.erased == 0 && f.programmed == 0) {
    return "the chip holds " + file + " already: " + SizeText(f.compared) + " compared, nothing written";
  }
  std::string line = "wrote " + file + ": " + SizeText(f.differing) + " of " + SizeText(f.compared) + " differed; ";
  // A chip erased as a whole is told as such, whatever the count of erases says; the count is used
  // only for erases of parts.
  if (f.chipErased) {
    line += "erased the chip";
  } else if (f.erases != 0) {
    line += "erased " + SizeText(f.erased) + " (" + std::to_string(f.erases) + (f.erases == 1 ? " erase)" : " erases)");
  } else {
    line += "nothing erased";
  }
  return line + ", burned " + SizeText(f.programmed) + ", verified " + SizeText(f.verified);
}

}  // namespace

std::string ChipSizeText(std::uint64_t size) {
  const std::optional<int> type = app::ChipTypeForSize(static_cast<std::uint32_t>(size));
  // The lookup takes 32 bits, so a larger size is cut before it and could match a wrong type:
  // 100800000h would be looked up as 800000h, which is 8 MiB. The second test drops such a match
  // and leaves the size alone.
  if (!type || size > UINT32_MAX) return SizeText(size);
  return SizeText(size) + " (" + app::kChipTypeNames[static_cast<std::size_t>(*type)] + ")";
}

std::string ChipVoltageText(const app::ChipIdentity& identity, const app::ProgrammerIdentity& programmer) {
  const std::string volts = VoltageText(identity.minMv, identity.maxMv);
  // An empty text tells the caller that the voltage is not known, and Detect then leaves it out of
  // its line.
  if (volts.empty()) return "";
  if (app::NeedsLowVoltageAdapter(identity, programmer)) return volts + " (needs a 1.8 V adapter on this programmer)";
  return volts;
}

std::string ProgrammerLine(const app::ProgrammerIdentity& programmer) {
  if (!programmer.described) return "programmer: the device library does not describe it";
  const std::string clock = programmer.spiKhz != 0 ? "SPI clock " + app::ClockText(programmer.spiKhz)
                                                   : std::string("no SPI clock of its own");
  return "programmer: " + programmer.name + ", " + clock;
}

std::string IdentityInFull(const app::ChipIdentity& identity) {
  if (!identity.described) return "chip: the device library does not describe it";
  // Each part brings its own leading comma, so parts that are not known can be skipped without
  // leaving a gap. The source of the facts always closes the line.
  std::string text = "chip: " + (identity.name.empty() ? std::string("unknown") : identity.name);
  if (!identity.maker.empty()) text += " by " + identity.maker;
  text += identity.jedecId != 0 ? ", JEDEC " + app::JedecText(identity.jedecId) : ", no JEDEC id (RES only)";
  text += ", " + (identity.size != 0 ? SizeText(identity.size) : std::string("size unknown"));
  if (identity.pageSize != 0) text += ", " + std::to_string(identity.pageSize) + "-byte pages";
  text += ", " + std::to_string(identity.statusRegisters) + " status register" +
          (identity.statusRegisters == 1 ? "" : "s");
  if (const std::string volts = VoltageText(identity.minMv, identity.maxMv); !volts.empty()) {
    char range[48];
    // The limits are kept in millivolts, so 2700 and 3600 are shown as " (2.70-3.60 V)".
    std::snprintf(range, sizeof range, " (%.2f-%.2f V)", identity.minMv / 1000.0, identity.maxMv / 1000.0);
    text += ", " + volts + range;
  }
  if ((identity.flags & OSTRAVE_CHIP_4BYTE) != 0) text += ", 4-byte addresses above 16 MiB";
  if ((identity.flags & OSTRAVE_CHIP_AAI) != 0) text += ", SST AAI word program";
  return text + ", " + Source(identity);
}

std::string ProgrammerInFull(const app::ProgrammerIdentity& programmer) {
  // The short line already has the words for a programmer that is not described.
  if (!programmer.described) return ProgrammerLine(programmer);
  std::string text = "programmer: " + programmer.name + " (" + programmer.backend + " back end)";
  if (programmer.usbVendor != 0) text += ", USB " + Usb(programmer.usbVendor, programmer.usbProduct);
  if (programmer.spiKhz != 0) {
    text += ", SPI clock " + app::ClockText(programmer.spiKhz) +
            (programmer.clockSettable ? ", can be changed (--clock)" : ", fixed");
  } else {
    text += ", no SPI clock of its own";
  }
  return text;
}

std::string BackendLine(const app::BackendChoice& choice, const std::string& named) {
  // A name given on the command line is told first, and the choice is then not looked at.
  if (!named.empty()) return "back end: " + named + ", as --backend says";
  switch (choice.source) {
    case app::BackendSource::Environment: return "back end: " + choice.backend + ", as OSTRAVE_BACKEND says";
    case app::BackendSource::BuildFolder:
      return "back end: " + choice.backend + ", the default of a program run from its build folder";
    // Leaves the switch for the return below it, which also gives the function a result for a
    // value without a case.
    case app::BackendSource::Installed: break;
  }
  return "back end: " + choice.backend + ", the default of the installed program (the attached hardware)";
}

std::string DeviceCallText(const app::DeviceCall& call) {
  // The name of a value decides its format: addresses get six hex digits, status registers and
  // flags two, USB ids four, and the rest is decimal. So 4096 is shown as 0x001000 under "address"
  // but as 4096 under a name not listed here. The prefix tests take in whole families of names, so
  // a new name that begins with "sr" becomes hex as well.
  const auto value = [](const char* name, std::int64_t v) {
    if (std::strcmp(name, "address") == 0 || std::strcmp(name, "begin") == 0 || std::strcmp(name, "end") == 0 ||
        std::strncmp(name, "near_", 5) == 0) {
      return Hex(v, 6);
    }
    if (std::strncmp(name, "sr", 2) == 0) return Hex(v, 2);
    if (std::strcmp(name, "jedec_id") == 0) return Hex(v, 6);
    if (std::strncmp(name, "usb_", 4) == 0) return Hex(v, 4);
    if (std::strcmp(name, "flags") == 0) return Hex(v, 2);
    return std::to_string(v);
  };
  // The parts follow the order of a call: function(a=1, b=2) = 0: c=3 "text". The outputs and the
  // text are left out when there are none.
  std::string text = std::string(call.function) + "(";
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::string(call.arguments[i].first) + "=" +
            value(call.arguments[i].first, call.arguments[i].second);
  }
  text += ") = " + std::to_string(call.result);
  for (std::size_t i = 0; i < call.outputs.size(); ++i) {
    text += (i == 0 ? ": " : ", ") + std::string(call.outputs[i].first) + "=" +
            value(call.outputs[i].first, call.outputs[i].second);
  }
  if (!call.text.empty()) text += " \"" + ShownName(call.text) + "\"";
  return text;
}

std::string SuccessLine(const Options& options, const app::ChipOutcome& outcome, double seconds, std::uint64_t cutTo,
                        const std::string& where) {
  const std::string took = " in " + Seconds(seconds);
  const std::string file = ShownName(options.file, options.command == Command::Read);
  // A cut length of 0 means that nothing was cut. A 10 MiB image cut to 8 MiB gives "its last 2
  // MiB left out".
  const std::string left = cutTo != 0 ? "; its last " + SizeText(outcome.imageLength - cutTo) + " left out" : "";
  // The part of the chip after the image. The comparison guards the unsigned subtraction: 1 MiB on
  // an 8 MiB chip leaves 7 MiB, and an image as long as the chip or longer leaves 0.
  const std::uint64_t rest = outcome.chipSize > outcome.imageLength ? outcome.chipSize - outcome.imageLength : 0;
  switch (options.command) {
    case Command::Read: return "read " + SizeText(outcome.bytes) + where + " into " + file + took;
    case Command::Write:
      // The same option can run as two chip commands, and only the one for changed blocks fills
      // the figures ChangesLine needs. With --full the lines below are used.
      if (outcome.command == app::ChipCommand::Write) return ChangesLine(file, outcome.write) + where + took + left;
      if (outcome.padded && rest != 0) {
        return "wrote " + file + ": " + SizeText(outcome.imageLength) + " burned, the other " + SizeText(rest) +
               " of the chip left erased; " + SizeText(outcome.bytes) + " verified" + took;
      }
      return "wrote " + file + ": " + SizeText(outcome.bytes) + " erased, burned and verified" + where + took + left;
    case Command::Burn:
      if (outcome.padded && rest != 0) {
        return "burned " + SizeText(outcome.imageLength) + " of " + file + ", the other " + SizeText(rest) +
               " of the chip as FF" + took;
      }
      return "burned " + SizeText(outcome.bytes) + " of " + file + where + took + left;
    case Command::Verify:
      // Regions go first, because the rest is measured against the whole chip and would say little
      // about a command that works on parts of it.
      if (outcome.regions) return "the chip holds " + file + ": " + SizeText(outcome.bytes) + " compared" + where + took;
      if (outcome.padded && rest != 0) {
        return "the chip holds " + file + " and is erased after it: " + SizeText(outcome.bytes) + " compared" + took;
      }
      // Not an error, but the user has to know that bytes after the image were not looked at.
      if (rest != 0) {
        return "the chip holds " + file + ": " + SizeText(outcome.bytes) + " compared" + took + "; the other " +
               SizeText(rest) + " of the chip were not (--pad compares them with FF)";
      }
      return "the chip holds " + file + ": " + SizeText(outcome.bytes) + " compared" + took + left;
    case Command::Erase:
      if (outcome.regions) return "erased " + SizeText(outcome.bytes) + where + took;
      // A size of 0 is not known and is left out of the line.
      return outcome.chipSize != 0 ? "erased the chip (" + SizeText(outcome.chipSize) + ")" + took : "erased the chip" + took;
    default: break;
  }
  // Reached by the commands without a case above, which is where the empty check ends up.
  if (outcome.regions) return "the region is empty: " + SizeText(outcome.bytes) + where;
  return "the chip is empty (" + SizeText(outcome.bytes) + ")";
}

}  // namespace brevix::cli
