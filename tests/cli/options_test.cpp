// The command line of qarm_flash: every command with its FILE, the
// options in both spellings, and the mistakes a user makes.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevix::cli {
namespace {

using Args = std::vector<std::string>;

struct GoodCase {
  const char* name;
  Args arguments;
  Options expected;
};

Options With(Command command, std::string file = "") {
  Options options;
  options.command = command;
  options.file = std::move(file);
  return options;
}

class GoodCommandLineTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLineTest, IsUnderstood) {
  const GoodCase& c = GetParam();
  const ParseResult result = ParseOptions(c.arguments);
  ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<UsageError>(result).message;
  const Options& got = std::get<Options>(result);
  const Options& want = c.expected;
  EXPECT_EQ(got.command, want.command);
  EXPECT_EQ(got.file, want.file);
  EXPECT_EQ(got.backend, want.backend);
  EXPECT_EQ(got.chipType, want.chipType);
  EXPECT_EQ(got.device, want.device);
  EXPECT_EQ(got.all, want.all);
  EXPECT_EQ(got.json, want.json);
  EXPECT_EQ(got.yes, want.yes);
  EXPECT_EQ(got.quiet, want.quiet);
  EXPECT_EQ(got.clear, want.clear);
  EXPECT_EQ(got.clockKhz, want.clockKhz);
}

GoodCase Case(const char* name, Args arguments, Options expected) { return {name, std::move(arguments), expected}; }

Options Tweaked(Options options, void (*tweak)(Options&)) {
  tweak(options);
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, GoodCommandLineTest,
    ::testing::Values(
        Case("detect", {"detect"}, With(Command::Detect)),
        Case("read", {"read", "copy.bin"}, With(Command::Read, "copy.bin")),
        Case("write", {"write", "bios.bin"}, With(Command::Write, "bios.bin")),
        Case("burn", {"burn", "b.bin"}, With(Command::Burn, "b.bin")),
        Case("verify", {"verify", "v.bin"}, With(Command::Verify, "v.bin")),
        Case("erase", {"erase"}, With(Command::Erase)),
        Case("blank", {"blank"}, With(Command::Blank)),
        Case("protect_clear", {"protect", "--clear"},
             Tweaked(With(Command::Protect), [](Options& o) { o.clear = true; })),
        Case("options_before_and_after", {"--backend", "ch341a", "write", "x.bin", "--yes", "-q"},
             Tweaked(With(Command::Write, "x.bin"),
                     [](Options& o) {
                       o.backend = "ch341a";
                       o.yes = true;
                       o.quiet = true;
                     })),
        Case("values_with_equals", {"--type=25X128", "--device=2", "--quiet", "erase"},
             Tweaked(With(Command::Erase),
                     [](Options& o) {
                       o.chipType = 7;
                       o.device = 2;
                       o.quiet = true;
                     })),
        Case("gang_json", {"--all", "--json", "write", "bios.bin"},
             Tweaked(With(Command::Write, "bios.bin"),
                     [](Options& o) {
                       o.all = true;
                       o.json = true;
                     })),
        // A file whose name starts with "-" comes after "--".
        Case("dash_file", {"verify", "--", "-odd.bin"}, With(Command::Verify, "-odd.bin")),
        Case("largest_type", {"--type", "25X01G", "read", "r.bin"},
             Tweaked(With(Command::Read, "r.bin"), [](Options& o) { o.chipType = 10; })),
        Case("ch347_at_a_slow_clock", {"--backend", "ch347", "--clock", "1.875", "read", "r.bin"},
             Tweaked(With(Command::Read, "r.bin"),
                     [](Options& o) {
                       o.backend = "ch347";
                       o.clockKhz = 1875;
                     })),
        Case("auto_with_clock_unit", {"--backend=auto", "--clock=7.5MHz", "detect"},
             Tweaked(With(Command::Detect),
                     [](Options& o) {
                       o.backend = "auto";
                       o.clockKhz = 7500;
                     }))),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  Args arguments;
  const char* message;
};

class BadCommandLineTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLineTest, SaysWhatIsWrong) {
  const BadCase& c = GetParam();
  const ParseResult result = ParseOptions(c.arguments);
  ASSERT_TRUE(std::holds_alternative<UsageError>(result));
  EXPECT_EQ(std::get<UsageError>(result).message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadCommandLineTest,
    ::testing::Values(
        BadCase{"nothing", {}, "no command given: see qarm_flash --help"},
        BadCase{"unknown_command", {"flash"}, "unknown command 'flash': see qarm_flash --help"},
        BadCase{"missing_file", {"write"}, "write needs a FILE"},
        BadCase{"file_for_erase", {"erase", "x.bin"}, "too many arguments: 'x.bin'"},
        BadCase{"two_files", {"read", "a", "b"}, "too many arguments: 'b'"},
        BadCase{"unknown_option", {"--force", "erase"}, "unknown option --force: see qarm_flash --help"},
        BadCase{"backend", {"--backend", "usb", "detect"}, "--backend is sim, ch341a, ch347, ft232h or auto, not 'usb'"},
        BadCase{"clock_between_steps",
                {"--clock", "45", "detect"},
                "--clock is one of 60, 30, 15, 10, 7.5, 6, 5, 3.75, 3, 2.5, 2, 1.875, 1.5, 1 (MHz), not '45'"},
        BadCase{"clock_in_khz", {"--clock", "30000", "detect"},
                "--clock is one of 60, 30, 15, 10, 7.5, 6, 5, 3.75, 3, 2.5, 2, 1.875, 1.5, 1 (MHz), not '30000'"},
        BadCase{"backend_without_value", {"detect", "--backend"}, "--backend needs a value"},
        BadCase{"type",
                {"--type", "25Q128", "detect"},
                "--type is one of 25X10, 25X20, 25X40, 25X80, 25X16, 25X32, 25X64, 25X128, 25X256, 25X512, "
                "25X01G, not '25Q128'"},
        BadCase{"negative_device", {"--device", "-1", "detect"}, "--device takes a programmer number from 0, not '-1'"},
        BadCase{"device_with_letters", {"--device=1a", "detect"}, "--device takes a programmer number from 0, not '1a'"},
        BadCase{"all_and_device", {"--all", "--device", "1", "detect"}, "--all and --device exclude each other"},
        BadCase{"clear_without_protect", {"--clear", "erase"}, "--clear belongs to protect"},
        BadCase{"flag_with_value", {"--yes=no", "erase"}, "--yes takes no value"},
        BadCase{"unknown_chip", {"--chip", "W99Q999", "detect"},
                "--chip names a chip of the table or its JEDEC id (six hex digits), not 'W99Q999': see qarm_flash "
                "--list-chips"},
        BadCase{"chip_and_type", {"--chip", "W25Q128JV", "--type", "25X16", "detect"},
                "--chip and --type exclude each other: the chip named tells its size"},
        BadCase{"wait_negative", {"--wait", "-1", "detect"}, "--wait takes seconds (0 to 86400), not '-1'"},
        BadCase{"set_without_protect", {"--set", "all", "erase"}, "--set belongs to protect"},
        BadCase{"set_and_clear", {"protect", "--set", "all", "--clear"}, "--clear and --set exclude each other"},
        BadCase{"bad_range", {"protect", "--set", "upper"},
                "--set takes START,LENGTH, upper,SIZE, lower,SIZE, all or none (0x10000, 65536, 64K), not 'upper'"},
        BadCase{"quiet_and_progress", {"-q", "--progress", "erase"}, "--quiet and --progress exclude each other"},
        BadCase{"read_to_stdout_as_json", {"--json", "read", "-"},
                "read - writes the chip to the standard output, which --json cannot share: give a FILE"},
        BadCase{"version_with_command", {"--version", "detect"}, "--version takes no command: 'detect'"},
        BadCase{"verbose_with_value", {"--verbose=2", "detect"}, "--verbose takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

// The options of scripts and production lines, and the ones that stand alone.
TEST(OptionsTest, ScriptOptionsAreUnderstood) {
  const ParseResult result = ParseOptions({"--pad", "--unprotect", "--wait=2.5", "-V", "--verbose", "--progress",
                                           "--chip", "w25q128jv", "--json", "write", "-"});
  ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<UsageError>(result).message;
  const Options& o = std::get<Options>(result);
  EXPECT_TRUE(o.pad);
  EXPECT_TRUE(o.unprotect);
  EXPECT_EQ(o.waitSeconds, 2.5);
  EXPECT_EQ(o.verbose, 2);
  EXPECT_TRUE(o.progress);
  EXPECT_EQ(o.chip, "w25q128jv");
  EXPECT_TRUE(o.UsesStandardStream());
  EXPECT_TRUE(o.warnings.empty());

  struct SetCase {
    const char* text;
    ProtectRange::From from;
    std::uint64_t start, length;
  };
  for (const SetCase& c : {SetCase{"upper,64K", ProtectRange::From::Upper, 0, 65536},
                           SetCase{"LOWER,4M", ProtectRange::From::Lower, 0, 4u << 20},
                           SetCase{"0x100000,0x10000", ProtectRange::From::Start, 0x100000, 0x10000},
                           SetCase{"all", ProtectRange::From::All, 0, 0},
                           SetCase{"none", ProtectRange::From::None, 0, 0}}) {
    const ParseResult set = ParseOptions({"protect", "--set", c.text});
    ASSERT_TRUE(std::holds_alternative<Options>(set)) << c.text;
    const ProtectRange range = *std::get<Options>(set).protectSet;
    EXPECT_EQ(range.from, c.from) << c.text;
    EXPECT_EQ(range.start, c.start) << c.text;
    EXPECT_EQ(range.length, c.length) << c.text;
  }
  EXPECT_EQ(std::get<Options>(ParseOptions({"--version"})).command, Command::Version);
  EXPECT_EQ(std::get<Options>(ParseOptions({"--json", "--list-chips"})).command, Command::ListChips);
  // An option that cannot matter is kept as a warning, not refused.
  const Options yes = std::get<Options>(ParseOptions({"--yes", "--pad", "--unprotect", "detect"}));
  EXPECT_EQ(yes.warnings,
            (std::vector<std::string>{"--yes has no effect on detect: it answers for a FILE larger than the chip",
                                      "--pad has no effect on detect: it is for a FILE shorter than the chip",
                                      "--unprotect has no effect on detect: it is for commands that change the chip"}));
}

TEST(OptionsTest, ByteCountsInEveryForm) {
  EXPECT_EQ(ParseByteCount("4194304"), 4194304u);
  EXPECT_EQ(ParseByteCount("0x3A0000"), 0x3A0000u);
  EXPECT_EQ(ParseByteCount("64K"), 65536u);
  EXPECT_EQ(ParseByteCount("64KiB"), 65536u);
  EXPECT_EQ(ParseByteCount("16m"), 16u << 20);
  for (const char* bad : {"", "K", "0x", "-1", "1.5M", "12Q", "99999999999999M"}) {
    EXPECT_FALSE(ParseByteCount(bad)) << bad;
  }
}

// A usage error knows whether the run asked for JSON, so that it can say
// itself as one.
TEST(OptionsTest, AUsageErrorKnowsWhetherJsonWasAskedFor) {
  EXPECT_TRUE(std::get<UsageError>(ParseOptions({"--json", "flash"})).json);
  EXPECT_FALSE(std::get<UsageError>(ParseOptions({"flash"})).json);
  EXPECT_FALSE(std::get<UsageError>(ParseOptions({"verify", "--", "--json", "x"})).json);
}

TEST(HelpTest, IsAskedForAndNamesEveryCommand) {
  for (const char* flag : {"-h", "--help"}) {
    EXPECT_TRUE(std::holds_alternative<HelpWanted>(ParseOptions({"write", flag})));
  }
  const std::string usage = UsageText();
  for (const char* command : {"detect", "read FILE", "write FILE", "burn FILE", "verify FILE", "erase", "blank",
                              "protect [--clear | --set RANGE]", "--list-chips", "--version"}) {
    EXPECT_NE(usage.find(command), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace brevix::cli
