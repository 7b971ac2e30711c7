/*
 * Turns the argument list into Options, a UsageError or HelpWanted, and builds the usage text. A
 * Parser makes one pass: Run separates plain words from options, Option and Value store each
 * option in m_options as it is met, and Finish then reads the command from the words. Checks that
 * need the command or two options together wait for Finish, so the order on the command line does
 * not matter to them. The first problem found ends the parse with a one-line message. Warnings are
 * gathered last, on success only.
 */
#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "app/chip/chip_types.h"
#include "app/chip/spi_clock.h"
#include "cli/chip_list.h"
#include "cli/regions.h"

namespace brevix::cli {
namespace {

// Read in both directions: CommandByName goes from text to Command, CommandName back. The array's
// size must match the entries: a larger count would leave a null name at the end, which the
// comparison in CommandByName cannot take.
constexpr std::array<std::pair<const char*, Command>, 10> kCommands = {{
    {"detect", Command::Detect},
    {"read", Command::Read},
    {"write", Command::Write},
    {"burn", Command::Burn},
    {"verify", Command::Verify},
    {"erase", Command::Erase},
    {"blank", Command::Blank},
    {"protect", Command::Protect},
    {"version", Command::Version},
    {"list-chips", Command::ListChips},
}};

// --version and --list-chips are options, not commands, whatever their
// JSON calls them.
std::optional<Command> CommandByName(const std::string& name) {
  for (const auto& [text, command] : kCommands) {
    // The match is exact and case-sensitive, so "Read" is an unknown command, and so is the bare
    // word "version".
    if (name == text && command != Command::Version && command != Command::ListChips) return command;
  }
  return std::nullopt;
}

std::string TypeNames() {
  std::string names;
  // The separator is empty before the first name only. The std::string around `name` is needed
  // because two plain C strings cannot be added.
  for (const char* name : app::kChipTypeNames) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

// These names are repeated by hand in Value's error message and in UsageText; a new one has to go
// into all three.
constexpr std::array<const char*, 5> kBackends = {"sim", "ch341a", "ch347", "ft232h", "auto"};

bool KnownBackend(const std::string& name) {
  for (const char* backend : kBackends) {
    if (name == backend) return true;
  }
  return false;
}

std::string ClockNames() {
  std::string names;
  for (const std::uint32_t khz : app::kSpiClocksKhz) names += (names.empty() ? "" : ", ") + app::ClockText(khz, false);
  return names;
}

// "CH347: 60, 30 (its default), ..." for each programmer, wrapped to fit the
// usage's column.
std::string ClockSteps() {
  const std::string indent(24, ' ');
  // The width counts the 24 columns of indent as well.
  constexpr std::size_t kWidth = 86;
  std::string text;
  for (const app::ProgrammerClocks& clocks : app::kProgrammerClocks) {
    std::string line = indent + clocks.name + ":";
    for (std::size_t i = 0; i < clocks.khz.size(); ++i) {
      const std::uint32_t khz = clocks.khz[i];
      std::string step = " " + app::ClockText(khz, false) +
                         (khz == clocks.defaultKhz ? " (its default)" : "") +
                         (i + 1 < clocks.khz.size() ? "," : "");
      // Tested before the step is appended, so a step is not split over two lines. The comma is
      // part of the step and counts too: at 80 columns a step of 6 still fits (86), one of 7
      // starts a new line.
      if (line.size() + step.size() > kWidth) {
        text += line + "\n";
        // One space more here plus the step's own leading space puts continued lines two columns
        // deeper than the programmer's name.
        line = indent + " ";
      }
      line += step;
    }
    // The last line is still pending when the steps run out. Ending each programmer with a newline
    // lets UsageText go straight on with the next option.
    text += line + "\n";
  }
  return text;
}

std::optional<double> Seconds(const std::string& text) {
  double value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "1.5" passes and "5s" does not. from_chars also reads
  // "nan", for which every ordering comparison is false: !(value >= 0) refuses it where value < 0
  // would let it through. "inf" fails the upper limit of one day.
  if (error != std::errc() || end != text.data() + text.size() || !(value >= 0) || value > 86400) return std::nullopt;
  return value;
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, and a plain char may be negative from
  // 0x80 on, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "START,LENGTH", "upper,SIZE", "lower,SIZE", "all", "none".
std::optional<ProtectRange> ParseProtectRange(const std::string& text) {
  const std::string lower = Lower(text);
  if (lower == "all") return ProtectRange{.from = ProtectRange::From::All};
  if (lower == "none") return ProtectRange{.from = ProtectRange::From::None};
  // Splits at the first comma; a second one ends up in the length, which ParseByteCount then
  // refuses. "0x10000,64K" gives From::Start with start 65536 and length 65536. Whether the range
  // fits the chip cannot be told here, since the size is not known.
  const std::size_t comma = lower.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::string first = lower.substr(0, comma);
  const std::optional<std::uint64_t> length = ParseByteCount(lower.substr(comma + 1));
  if (!length) return std::nullopt;
  // For upper and lower `start` stays 0: only the length is given, and the position follows from
  // the chip's size.
  if (first == "upper") return ProtectRange{.from = ProtectRange::From::Upper, .length = *length};
  if (first == "lower") return ProtectRange{.from = ProtectRange::From::Lower, .length = *length};
  const std::optional<std::uint64_t> start = ParseByteCount(first);
  if (!start) return std::nullopt;
  return ProtectRange{.from = ProtectRange::From::Start, .start = *start, .length = *length};
}

std::optional<int> DeviceNumber(const std::string& text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "-1" is a valid int for from_chars and is stopped by the sign test; "1x" is stopped by the end
  // test, and a number too large for an int by the error code.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Walks the arguments; an option's value is the next argument, or the part
// after "=" (--type=25X16).
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& arguments) : m_arguments(arguments) {}

  // Meant to run once per Parser, because flags, regions and warnings pile up in the members. The
  // position m_at is a member so that Option can step over a value it has taken.
  ParseResult Run() {
    std::vector<std::string> words;
    for (m_at = 0; m_at < m_arguments.size(); ++m_at) {
      const std::string& argument = m_arguments[m_at];
      // Everything after "--" is a plain word even with a leading dash: "write -- -x.bin" names
      // the file "-x.bin". The + 1 leaves out the "--" itself.
      if (argument == "--") {
        words.insert(words.end(), m_arguments.begin() + static_cast<std::ptrdiff_t>(m_at) + 1, m_arguments.end());
        break;
      }
      // A lone "-" counts as a word, which is what lets it stand for the standard stream as FILE.
      if (argument.size() < 2 || argument[0] != '-') {
        words.push_back(argument);
        continue;
      }
      // Help ends the parse at once, so mistakes further right go unreported, while an error
      // further left has already been returned. As the value of an option, as in "--type --help",
      // it does not get here.
      if (argument == "-h" || argument == "--help") return HelpWanted{};
      if (std::optional<UsageError> error = Option(argument)) return *error;
    }
    return Finish(words);
  }

 private:
  std::optional<UsageError> Option(const std::string& argument) {
    std::string name = argument;
    std::optional<std::string> inlineValue;
    // Only the first "=" splits: "--layout=a=b" has the value "a=b". "--layout=" has an empty
    // value, which is not the same as none: it does not fall back to the next argument.
    if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
      name = argument.substr(0, equals);
      inlineValue = argument.substr(equals + 1);
    }
    // Shared by the plain switches. Refusing a value keeps "--json=false" from turning JSON on.
    // Giving a switch twice changes nothing.
    const auto flag = [&](bool& field) -> std::optional<UsageError> {
      if (inlineValue) return UsageError{name + " takes no value"};
      field = true;
      return std::nullopt;
    };
    if (name == "--all") return flag(m_options.all);
    if (name == "--json") return flag(m_options.json);
    if (name == "--yes") return flag(m_options.yes);
    if (name == "--pad") return flag(m_options.pad);
    if (name == "-q" || name == "--quiet") return flag(m_options.quiet);
    if (name == "--progress") return flag(m_options.progress);
    if (name == "--clear") return flag(m_options.clear);
    if (name == "--unprotect") return flag(m_options.unprotect);
    if (name == "--version") return flag(m_version);
    if (name == "--list-chips") return flag(m_listChips);
    if (name == "-V" || name == "--verbose") {
      if (inlineValue) return UsageError{name + " takes no value"};
      // Counted, not set: "-V -V" gives 2. Short options are not bundled, so "-VV" is an unknown
      // option.
      ++m_options.verbose;
      return std::nullopt;
    }
    if (name == "--full") return flag(m_options.full);
    // Comes before the value is fetched, so an unknown option at the end of the line is called
    // unknown, not short of a value. Keep this list in step with the branches in Value: a name
    // added here alone would land in the last branch there and be read as --device.
    if (name != "--backend" && name != "--type" && name != "--device" && name != "--clock" && name != "--chip" &&
        name != "--wait" && name != "--set" && name != "--offset" && name != "--length" && name != "--layout" &&
        name != "--region") {
      return UsageError{"unknown option " + name + ": see qarm_flash --help"};
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (m_at + 1 < m_arguments.size()) {
      // Moving m_at makes Run skip the value. The next argument is taken whatever it looks like,
      // also with a leading dash.
      value = m_arguments[++m_at];
    } else {
      return UsageError{name + " needs a value"};
    }
    return Value(name, value);
  }

  // When an option is repeated the last value wins, except for --region, which adds to the list in
  // the order given.
  std::optional<UsageError> Value(const std::string& name, const std::string& value) {
    if (name == "--backend") {
      if (!KnownBackend(value)) {
        return UsageError{"--backend is sim, ch341a, ch347, ft232h or auto, not '" + value + "'"};
      }
      m_options.backend = value;
    } else if (name == "--clock") {
      m_options.clockKhz = app::ParseClockMhz(value);
      if (!m_options.clockKhz) return UsageError{"--clock is one of " + ClockNames() + " (MHz), not '" + value + "'"};
    } else if (name == "--offset" || name == "--length") {
      // Zero passes here: it is a valid offset, and RegionProblem refuses it as a length.
      const std::optional<std::uint64_t> number = ParseByteCount(value);
      if (!number) return UsageError{name + " takes a byte count (0x10000, 65536, 64K), not '" + value + "'"};
      (name == "--offset" ? m_options.offset : m_options.length) = number;
    } else if (name == "--layout") {
      // An empty layout means "not given" in RegionProblem, so an empty name has to be refused
      // here, where the two can still be told apart.
      if (value.empty()) return UsageError{"--layout needs a FILE"};
      m_options.layout = value;
    } else if (name == "--region") {
      if (value.empty()) return UsageError{"--region needs a NAME of the layout"};
      m_options.regions.push_back(value);
    } else if (name == "--type") {
      m_options.chipType = app::ChipTypeByName(value);
      if (!m_options.chipType) return UsageError{"--type is one of " + TypeNames() + ", not '" + value + "'"};
    } else if (name == "--chip") {
      if (!TableChip(value)) {
        return UsageError{"--chip names a chip of the table or its JEDEC id (six hex digits), not '" + value +
                          "': see qarm_flash --list-chips"};
      }
      // Keeps the text as typed, which may be a name or a JEDEC id; TableChip serves only as the
      // check here.
      m_options.chip = value;
    } else if (name == "--wait") {
      m_options.waitSeconds = Seconds(value);
      if (!m_options.waitSeconds) return UsageError{"--wait takes seconds (0 to 86400), not '" + value + "'"};
    } else if (name == "--set") {
      m_options.protectSet = ParseProtectRange(value);
      if (!m_options.protectSet) {
        return UsageError{"--set takes START,LENGTH, upper,SIZE, lower,SIZE, all or none (0x10000, 65536, 64K), "
                          "not '" + value + "'"};
      }
    } else {
      const std::optional<int> device = DeviceNumber(value);
      if (!device) return UsageError{"--device takes a programmer number from 0, not '" + value + "'"};
      m_options.device = *device;
      // Options::device is 0 by default, so its value cannot tell "--device 0" from no --device.
      // Conflicts needs that difference for --all.
      m_deviceGiven = true;
    }
    return std::nullopt;
  }

  ParseResult Finish(const std::vector<std::string>& words) {
    // Goes first because these two need no command word. The checks and warnings below are skipped
    // for them, so other options beside them are accepted without comment.
    if (m_version || m_listChips) return Alone(words);
    if (words.empty()) return UsageError{"no command given: see qarm_flash --help"};
    const std::optional<Command> command = CommandByName(words[0]);
    if (!command) return UsageError{"unknown command '" + words[0] + "': see qarm_flash --help"};
    m_options.command = *command;
    // Counts the command word itself. For "detect x" one word is wanted, and words[1], the first
    // one too many, is named in the error.
    const std::size_t wanted = TakesFile(*command) ? 2 : 1;
    if (words.size() < wanted) return UsageError{std::string(CommandName(*command)) + " needs a FILE"};
    if (words.size() > wanted) return UsageError{"too many arguments: '" + words[wanted] + "'"};
    if (TakesFile(*command)) m_options.file = words[1];
    // Both checks read m_options.command, so they must follow its assignment above.
    if (std::optional<UsageError> error = Conflicts()) return *error;
    if (std::optional<UsageError> error = RegionProblem()) return *error;
    Warnings();
    return m_options;
  }

  // --version and --list-chips stand alone.
  ParseResult Alone(const std::vector<std::string>& words) {
    if (m_version && m_listChips) return UsageError{"--version and --list-chips exclude each other"};
    const char* flag = m_version ? "--version" : "--list-chips";
    if (!words.empty()) return UsageError{std::string(flag) + " takes no command: '" + words[0] + "'"};
    m_options.command = m_version ? Command::Version : Command::ListChips;
    return m_options;
  }

  std::optional<UsageError> Conflicts() const {
    const Command command = m_options.command;
    // With both options on another command the message names --clear; only for protect does the
    // next check compare the two.
    if ((m_options.clear || m_options.protectSet) && command != Command::Protect) {
      return UsageError{m_options.clear ? "--clear belongs to protect" : "--set belongs to protect"};
    }
    if (m_options.clear && m_options.protectSet) return UsageError{"--clear and --set exclude each other"};
    if (m_options.full && command != Command::Write) return UsageError{"--full belongs to write"};
    if (m_options.all && m_deviceGiven) return UsageError{"--all and --device exclude each other"};
    if (m_options.quiet && m_options.progress) return UsageError{"--quiet and --progress exclude each other"};
    if (m_options.chip.empty() == false && m_options.chipType) {
      return UsageError{"--chip and --type exclude each other: the chip named tells its size"};
    }
    // Only read sends the chip's bytes to the standard output. "write -" with --json passes, since
    // there "-" is the standard input.
    if (m_options.UsesStandardStream() && command == Command::Read && m_options.json) {
      return UsageError{"read - writes the chip to the standard output, which --json cannot share: give a FILE"};
    }
    return std::nullopt;
  }

  // Options that cannot matter to this command: said, not refused.
  void Warnings() {
    const Command command = m_options.command;
    const bool burns = command == Command::Write || command == Command::Burn;
    const auto noEffect = [&](const char* option, const char* why) {
      m_options.warnings.push_back(std::string(option) + " has no effect on " + CommandName(command) + ": " + why);
    };
    // verify is left out along with write and burn because it too sets FILE against the chip,
    // where a difference in size matters. "--pad" with read gives "--pad has no effect on read: it
    // is for a FILE shorter than the chip".
    if (m_options.yes && !burns && command != Command::Verify) {
      noEffect("--yes", "it answers for a FILE larger than the chip");
    }
    if (m_options.pad && !burns && command != Command::Verify) noEffect("--pad", "it is for a FILE shorter than the chip");
    // What stays without a warning is write, burn and erase, the same three as in ChangesChip.
    if (m_options.unprotect && !burns && command != Command::Erase) {
      noEffect("--unprotect", "it is for commands that change the chip");
    }
  }

  // A region belongs to the commands that touch the chip's bytes, and is
  // given one way only.
  std::optional<UsageError> RegionProblem() const {
    const Options& o = m_options;
    // Tests whether the options were given, not their values, so "--offset 0" alone already asks
    // for a region.
    const bool range = o.offset || o.length;
    const bool named = !o.layout.empty() || !o.regions.empty();
    if (!range && !named) return std::nullopt;
    if (o.command == Command::Detect || o.command == Command::Protect) {
      return UsageError{std::string(CommandName(o.command)) + " takes no --offset, --length, --layout or --region"};
    }
    if (range && named) return UsageError{"--offset and --length exclude --layout and --region: give one or the other"};
    // The layout says where regions lie and --region which of them to use, so neither works
    // without the other.
    if (!o.layout.empty() && o.regions.empty()) return UsageError{"--layout needs --region NAME: which regions?"};
    if (o.layout.empty() && !o.regions.empty()) return UsageError{"--region needs --layout FILE: where is it?"};
    if (o.length && *o.length == 0) return UsageError{"--length 0 is nothing to work on"};
    return std::nullopt;
  }

  // A reference, not a copy: the arguments must outlive the parser. ParseOptions keeps to this by
  // using a temporary Parser within one expression.
  const std::vector<std::string>& m_arguments;
  std::size_t m_at = 0;
  Options m_options;
  bool m_deviceGiven = false;
  bool m_version = false;
  bool m_listChips = false;
};

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
  ParseResult result = Parser(arguments).Run();
  if (UsageError* error = std::get_if<UsageError>(&result)) {
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    // Searched for again in the arguments because the parse may have stopped before it came to
    // --json, as in "--bogus --json". The search ends at "--", after which "--json" is a plain
    // word, so a miss returns that `end` and not arguments.end().
    error->json = std::find(arguments.begin(), end, "--json") != end;
  }
  return result;
}

// "64K" is lowered to "64k", loses its suffix and becomes 64 * 1024 = 65536. Suffix and hex
// combine: "0x10K" is 16 * 1024 = 16384. "64KB" is refused, as "kb" is not among the suffixes.
std::optional<std::uint64_t> ParseByteCount(const std::string& text) {
  std::string digits = Lower(text);
  std::uint64_t unit = 1;
  for (const auto& [suffix, factor] : {std::pair{"kib", 1024ull}, std::pair{"mib", 1048576ull},
                                       std::pair{"k", 1024ull}, std::pair{"m", 1048576ull}}) {
    const std::string end = suffix;
    // The size must exceed the suffix's, so a bare "k" keeps its letter and fails as a number
    // below.
    if (digits.size() > end.size() && digits.compare(digits.size() - end.size(), end.size(), end) == 0) {
      digits.resize(digits.size() - end.size());
      unit = factor;
      break;
    }
  }
  int base = 10;
  // from_chars does not accept a "0x" prefix even in base 16, so it is cut off first. A bare "0x"
  // is left alone and fails as decimal, because parsing stops at the "x".
  if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'x') {
    digits.erase(0, 2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Caps the result at 2^40 bytes. Dividing the limit rather than multiplying the value avoids
  // overflow: with M the largest number is 2^40 / 2^20 = 1048576.
  if (value > (std::uint64_t{1} << 40) / unit) return std::nullopt;
  return value * unit;
}

const char* CommandName(Command command) {
  for (const auto& [text, each] : kCommands) {
    if (each == command) return text;
  }
  // An empty string and not null, so callers can build a std::string from the result.
  return "";
}

// Finish derives the number of words from this: a command listed here cannot be given without a
// FILE.
bool TakesFile(Command command) {
  return command == Command::Read || command == Command::Write || command == Command::Burn ||
         command == Command::Verify;
}

bool ChangesChip(Command command) {
  return command == Command::Write || command == Command::Burn || command == Command::Erase;
}

std::string UsageText(const std::string& defaultBackend) {
  // Brings its own newline, so an empty default back end leaves no blank line in the usage.
  const std::string here =
      defaultBackend.empty() ? "" : "                        here: " + defaultBackend + "\n";
  // Clock steps and type names come from their tables and follow them; the rest is fixed text to
  // be kept in line with Parser by hand. ClockSteps ends in a newline and TypeNames does not,
  // hence the "\n" that follows the latter.
  return "usage: qarm_flash [options] COMMAND [FILE]\n"
         "       qarm_flash --list-chips [--json]\n"
         "       qarm_flash --version\n"
         "\n"
         "commands:\n"
         "  detect            the chip: name, JEDEC id, size, voltage, protection; the\n"
         "                    programmer and its SPI clock\n"
         "  read FILE         the whole chip into FILE\n"
         "  write FILE        bring the chip to FILE: compare, erase and burn only the\n"
         "                    blocks that differ, verify them (--full: erase, burn and\n"
         "                    verify it all, what Auto does)\n"
         "  burn FILE         burn without erasing\n"
         "  verify FILE       compare FILE with the chip\n"
         "  erase             erase the whole chip\n"
         "  blank             is the chip erased?\n"
         "  protect [--clear | --set RANGE]\n"
         "                    the status registers and the protected range; --clear removes\n"
         "                    block protection, --set protects RANGE: START,LENGTH,\n"
         "                    upper,SIZE, lower,SIZE, all or none (0x10000, 65536, 64K, 4M)\n"
         "FILE - is the standard input (for read the standard output); ./- is a file named -.\n"
         "A FILE shorter or longer than the chip is refused unless --pad, --yes or a region\n"
         "says what to do.\n"
         "\n"
         "options:\n"
         "  --backend sim|ch341a|ch347|ft232h|auto\n"
         "                        the programmer (default: OSTRAVE_BACKEND, else sim when the\n"
         "                        program runs from its build folder, auto anywhere else);\n"
         "                        auto: the first CH347, else the first FTDI adapter, else\n"
         "                        the first CH341A\n" +
         here +
         "  --clock MHZ           the SPI clock (MHz) of a programmer that can set it, the\n"
         "                        fastest it has at or below MHZ; lower it when a verify fails\n" +
         ClockSteps() +
         "  --type TYPE           the chip type when detection cannot tell: " +
         TypeNames() +
         "\n"
         "  --chip NAME|JEDEC     take the table's chip NAME (or JEDEC id, six hex digits) for\n"
         "                        one that does not identify itself (see --list-chips)\n"
         "  --device N            the N-th attached programmer (default 0)\n"
         "  --all                 every attached programmer at once\n"
         "  --json                one JSON object on stdout (with --all, one per programmer)\n"
         "  --yes                 FILE larger than the chip: burn its first part, leave the rest out\n"
         "  --pad                 FILE shorter than the chip: the rest of the chip is erased (FF)\n"
         "                        and verified so\n"
         "  --unprotect           write, burn, erase: clear the block protection first and put\n"
         "                        it back afterwards\n"
         "  --wait SECONDS        wait up to SECONDS for a programmer that another program holds\n"
         "  --full                write: erase, burn and verify all of it, not only what differs\n"
         "  --offset A            read, write, burn, verify, erase, blank: only the region from\n"
         "                        address A (0x10000, 65536, 64K); FILE holds its bytes\n"
         "  --length N            the region's length (default: FILE's length, else to the\n"
         "                        chip's end); an erase must start and end on erase blocks\n"
         "  --layout FILE         regions by name: lines 'start:end name' (hex, inclusive),\n"
         "                        as flashrom's layout files\n"
         "  --region NAME         a region of the layout, repeatable: FILE is the whole chip's\n"
         "                        image, and only these regions are read, written or verified\n"
         "  -q, --quiet           no progress\n"
         "  --progress            progress lines on stderr also when it is not a terminal\n"
         "  -V, --verbose         the back end and why, the chip's identity in full, each call to\n"
         "                        the device library (-V -V: every transfer too), on stderr\n"
         "  --list-chips          the chip table: name, JEDEC id, size, voltage\n"
         "  --version             the version\n"
         "  -h, --help            this text\n"
         "\n"
         "exit status: 0 done; 1 the operation failed; 2 wrong usage or unreadable FILE;\n"
         "3 no programmer, or the programmer is in use; 128+N stopped by signal N\n"
         "(130 Ctrl+C, 129 SIGHUP, 143 SIGTERM)\n";
}

}  // namespace brevix::cli
