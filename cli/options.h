// The command line of qarm_flash: one command, its FILE, and the options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brevix::cli {

enum class Command { Detect, Read, Write, Burn, Verify, Erase, Blank, Protect };

struct Options {
  Command command = Command::Detect;
  std::string file;                 // read, write, burn, verify
  std::string backend;              // "" for OSTRAVE_BACKEND, else sim (auto when installed)
  std::optional<std::uint32_t> clockKhz;  // --clock: the SPI clock asked of the programmer
  std::optional<int> chipType;      // --type: an entry of the type list
  int device = 0;
  bool all = false;
  bool json = false;
  bool yes = false;
  bool quiet = false;
  bool clear = false;               // protect --clear
};

struct HelpWanted {};

// What is wrong with the command line, as one line for stderr.
struct UsageError {
  std::string message;
};

using ParseResult = std::variant<Options, HelpWanted, UsageError>;

// Parses the arguments after the program's name.
ParseResult ParseOptions(const std::vector<std::string>& arguments);

// The usage that --help prints.
std::string UsageText();

// "write" for Command::Write.
const char* CommandName(Command command);
bool TakesFile(Command command);

}  // namespace brevix::cli
