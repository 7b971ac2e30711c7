/*
 * Turns the argument list into filled-in options, a request for help or one usage error, and holds
 * the usage text. Run sorts the arguments: options go through Option and Value straight into
 * m_options, plain words are collected. Finish sees the words only after every option was
 * accepted, reads them as command and FILE, and checks which options go together. The first error
 * ends the parse, so a half-filled m_options is never returned.
 */
#include "cli/options.h"

#include <array>
#include <charconv>
#include <utility>

#include "app/chip/chip_types.h"
#include "app/chip/spi_clock.h"

namespace brevix::cli {
namespace {

// Read in both directions, by CommandByName and CommandName. The size is written out: raising it
// without adding an entry leaves a null name, which the string comparison in CommandByName cannot
// take. A new command also needs its line in UsageText and, with a FILE, its place in TakesFile.
constexpr std::array<std::pair<const char*, Command>, 8> kCommands = {{
    {"detect", Command::Detect},
    {"read", Command::Read},
    {"write", Command::Write},
    {"burn", Command::Burn},
    {"verify", Command::Verify},
    {"erase", Command::Erase},
    {"blank", Command::Blank},
    {"protect", Command::Protect},
}};

std::optional<Command> CommandByName(const std::string& name) {
  for (const auto& [text, command] : kCommands) {
    if (name == text) return command;
  }
  return std::nullopt;
}

std::string TypeNames() {
  std::string names;
  for (const char* name : app::kChipTypeNames) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

constexpr std::array<const char*, 4> kBackends = {"sim", "ch341a", "ch347", "auto"};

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

// The whole text has to be a number: "2" gives 2, "2x" stops before the x and is refused, "-1"
// parses but is negative, and an empty or too large number fails in from_chars.
std::optional<int> DeviceNumber(const std::string& text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Walks the arguments; an option's value is the next argument, or the part
// after "=" (--type=25X16).
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& arguments) : m_arguments(arguments) {}

  ParseResult Run() {
    std::vector<std::string> words;
    // The position is a member because Option moves it on when it takes the next argument as a
    // value.
    for (m_at = 0; m_at < m_arguments.size(); ++m_at) {
      const std::string& argument = m_arguments[m_at];
      // Everything after "--" is a plain word, so a FILE whose name starts with a dash can still
      // be given.
      if (argument == "--") {
        words.insert(words.end(), m_arguments.begin() + static_cast<std::ptrdiff_t>(m_at) + 1, m_arguments.end());
        break;
      }
      // An empty argument and a lone "-" count as words, not options.
      if (argument.size() < 2 || argument[0] != '-') {
        words.push_back(argument);
        continue;
      }
      // Help wins over whatever follows it, but an error in an earlier argument has already ended
      // the parse.
      if (argument == "-h" || argument == "--help") return HelpWanted{};
      if (std::optional<UsageError> error = Option(argument)) return *error;
    }
    return Finish(words);
  }

 private:
  std::optional<UsageError> Option(const std::string& argument) {
    std::string name = argument;
    std::optional<std::string> inlineValue;
    // Splits at the first "=", so a later one stays in the value. "--type=" yields an empty value,
    // which is different from none: the next argument is not taken.
    if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
      name = argument.substr(0, equals);
      inlineValue = argument.substr(equals + 1);
    }
    const auto flag = [&](bool& field) -> std::optional<UsageError> {
      if (inlineValue) return UsageError{name + " takes no value"};
      field = true;
      return std::nullopt;
    };
    if (name == "--all") return flag(m_options.all);
    if (name == "--json") return flag(m_options.json);
    if (name == "--yes") return flag(m_options.yes);
    if (name == "-q" || name == "--quiet") return flag(m_options.quiet);
    if (name == "--clear") return flag(m_options.clear);
    // Checked before a value is fetched, so an unknown option is reported as such and not as one
    // lacking its value. A name added here needs its own branch in Value, where the last branch
    // treats whatever is left as --device.
    if (name != "--backend" && name != "--type" && name != "--device" && name != "--clock") {
      return UsageError{"unknown option " + name + ": see qarm_flash --help"};
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (m_at + 1 < m_arguments.size()) {
      // The next argument is taken whatever it looks like: in "--type --json" the type is
      // "--json", and "--device -1" gets as far as DeviceNumber, which refuses it.
      value = m_arguments[++m_at];
    } else {
      return UsageError{name + " needs a value"};
    }
    return Value(name, value);
  }

  // Stores one checked value; when an option is repeated, the last one counts.
  std::optional<UsageError> Value(const std::string& name, const std::string& value) {
    if (name == "--backend") {
      if (!KnownBackend(value)) return UsageError{"--backend is sim, ch341a, ch347 or auto, not '" + value + "'"};
      m_options.backend = value;
    } else if (name == "--clock") {
      m_options.clockKhz = app::ParseClockMhz(value);
      if (!m_options.clockKhz) return UsageError{"--clock is one of " + ClockNames() + " (MHz), not '" + value + "'"};
    } else if (name == "--type") {
      m_options.chipType = app::ChipTypeByName(value);
      if (!m_options.chipType) return UsageError{"--type is one of " + TypeNames() + ", not '" + value + "'"};
    } else {
      const std::optional<int> device = DeviceNumber(value);
      if (!device) return UsageError{"--device takes a programmer number from 0, not '" + value + "'"};
      m_options.device = *device;
      // The default device is 0 as well, so the number alone could not tell Finish whether
      // --device was given.
      m_deviceGiven = true;
    }
    return std::nullopt;
  }

  ParseResult Finish(const std::vector<std::string>& words) {
    if (words.empty()) return UsageError{"no command given: see qarm_flash --help"};
    const std::optional<Command> command = CommandByName(words[0]);
    if (!command) return UsageError{"unknown command '" + words[0] + "': see qarm_flash --help"};
    m_options.command = *command;
    // Counts the command itself, so words[wanted] is the first word too many: "erase a.bin" has
    // two words where one is wanted, and the message names a.bin.
    const std::size_t wanted = TakesFile(*command) ? 2 : 1;
    if (words.size() < wanted) return UsageError{std::string(CommandName(*command)) + " needs a FILE"};
    if (words.size() > wanted) return UsageError{"too many arguments: '" + words[wanted] + "'"};
    if (TakesFile(*command)) m_options.file = words[1];
    // Combinations are checked only here because options may stand before or after the command.
    if (m_options.clear && *command != Command::Protect) return UsageError{"--clear belongs to protect"};
    if (m_options.all && m_deviceGiven) return UsageError{"--all and --device exclude each other"};
    return m_options;
  }

  // A reference, not a copy: the vector must outlive the parser, as it does within ParseOptions.
  const std::vector<std::string>& m_arguments;
  std::size_t m_at = 0;
  Options m_options;
  bool m_deviceGiven = false;
};

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& arguments) { return Parser(arguments).Run(); }

const char* CommandName(Command command) {
  for (const auto& [text, each] : kCommands) {
    if (each == command) return text;
  }
  return "";
}

bool TakesFile(Command command) {
  return command == Command::Read || command == Command::Write || command == Command::Burn ||
         command == Command::Verify;
}

// The type names come from the type list; the backends and clocks are typed in by hand and have to
// follow kBackends and kSpiClocksKhz.
std::string UsageText() {
  return "usage: qarm_flash [options] COMMAND [FILE]\n"
         "\n"
         "commands:\n"
         "  detect            the chip: name, JEDEC id, size, protection\n"
         "  read FILE         the whole chip into FILE\n"
         "  write FILE        erase, burn and verify FILE (what Auto does)\n"
         "  burn FILE         burn without erasing\n"
         "  verify FILE       compare FILE with the chip\n"
         "  erase             erase the whole chip\n"
         "  blank             is the chip erased?\n"
         "  protect [--clear] the status registers; --clear removes block protection\n"
         "\n"
         "options:\n"
         "  --backend sim|ch341a|ch347|auto\n"
         "                        the programmer (default: OSTRAVE_BACKEND, else auto when\n"
         "                        installed, sim in a build folder); auto: the first CH347,\n"
         "                        else the first CH341A\n"
         "  --clock MHZ           the SPI clock of a CH347: 60, 30 (its default), 15, 7.5,\n"
         "                        3.75 or 1.875; lower it when a verify fails\n"
         "  --type TYPE           the chip type when detection cannot tell: " +
         TypeNames() +
         "\n"
         "  --device N            the N-th attached programmer (default 0)\n"
         "  --all                 every attached programmer at once\n"
         "  --json                one JSON object per programmer on stdout\n"
         "  --yes                 no question when FILE is larger than the chip (the rest is left out)\n"
         "  -q, --quiet           no progress\n"
         "  -h, --help            this text\n"
         "\n"
         "exit status: 0 done; 1 the operation failed; 2 wrong usage or unreadable FILE;\n"
         "3 no programmer, or the programmer is in use\n";
}

}  // namespace brevix::cli
