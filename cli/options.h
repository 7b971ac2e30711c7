// The command line of qarm_flash: one command, its FILE, and the options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brevix::cli {

// Version and ListChips stand for --version and --list-chips, which take
// no command.
enum class Command { Detect, Read, Write, Burn, Verify, Erase, Blank, Protect, Version, ListChips };

// FILE given as "-": the standard input, or for read the standard output.
inline constexpr const char* kStandardStream = "-";

// What protect --set asks for: a range from a given start, or one that is
// counted from the chip's end or start and needs the chip's size.
struct ProtectRange {
  enum class From { Start, Upper, Lower, All, None };
  From from = From::Start;
  std::uint64_t start = 0;   // From::Start
  std::uint64_t length = 0;  // From::Start, Upper, Lower
};

struct Options {
  Command command = Command::Detect;
  std::string file;                 // read, write, burn, verify; "-" for the standard streams
  std::string backend;              // "" for OSTRAVE_BACKEND, else sim (auto when installed)
  std::optional<std::uint32_t> clockKhz;  // --clock: the SPI clock asked of the programmer
  std::optional<int> chipType;      // --type: an entry of the type list
  std::string chip;                 // --chip: the table's name of the chip to take ("" for none)
  int device = 0;
  bool all = false;
  bool json = false;
  bool yes = false;
  bool pad = false;                 // --pad: a FILE shorter than the chip, the rest erased
  bool quiet = false;
  bool progress = false;            // --progress: progress lines also off a terminal
  int verbose = 0;                  // -V, --verbose, repeatable
  std::optional<double> waitSeconds;  // --wait: for a programmer that another program holds
  bool clear = false;               // protect --clear
  std::optional<ProtectRange> protectSet;  // protect --set RANGE
  bool unprotect = false;           // --unprotect: write, burn, erase on a protected chip
  bool full = false;                // write --full: erase, burn and verify it all, as Auto does
  // The part of the chip: --offset and --length, or --layout FILE with
  // --region NAME (repeatable).
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> length;
  std::string layout;
  std::vector<std::string> regions;
  // Options given that cannot change what the command does, one line each.
  std::vector<std::string> warnings;

  bool UsesStandardStream() const { return file == kStandardStream; }
};

struct HelpWanted {};

// What is wrong with the command line, as one line for stderr. `json`:
// --json was among the arguments, so the error is said as JSON too.
struct UsageError {
  std::string message;
  bool json = false;
};

using ParseResult = std::variant<Options, HelpWanted, UsageError>;

// Parses the arguments after the program's name.
ParseResult ParseOptions(const std::vector<std::string>& arguments);

// The usage that --help prints; `defaultBackend` says which back end this
// program takes when none is named ("sim: a build folder", "auto").
std::string UsageText(const std::string& defaultBackend = "");

// "write" for Command::Write.
const char* CommandName(Command command);
bool TakesFile(Command command);
// Whether the command can change the chip.
bool ChangesChip(Command command);

// "0x3A0000", "4194304", "64K", "16M" (K and M are 1024 and 1024²): bytes.
std::optional<std::uint64_t> ParseByteCount(const std::string& text);

}  // namespace brevix::cli
