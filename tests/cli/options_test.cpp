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
        BadCase{"backend", {"--backend", "usb", "detect"}, "--backend is sim, ch341a, ch347 or auto, not 'usb'"},
        BadCase{"clock_between_steps",
                {"--clock", "45", "detect"},
                "--clock is one of 60, 30, 15, 7.5, 3.75, 1.875 (MHz), not '45'"},
        BadCase{"clock_in_khz", {"--clock", "30000", "detect"},
                "--clock is one of 60, 30, 15, 7.5, 3.75, 1.875 (MHz), not '30000'"},
        BadCase{"backend_without_value", {"detect", "--backend"}, "--backend needs a value"},
        BadCase{"type",
                {"--type", "25Q128", "detect"},
                "--type is one of 25X10, 25X20, 25X40, 25X80, 25X16, 25X32, 25X64, 25X128, 25X256, 25X512, "
                "25X01G, not '25Q128'"},
        BadCase{"negative_device", {"--device", "-1", "detect"}, "--device takes a programmer number from 0, not '-1'"},
        BadCase{"device_with_letters", {"--device=1a", "detect"}, "--device takes a programmer number from 0, not '1a'"},
        BadCase{"all_and_device", {"--all", "--device", "1", "detect"}, "--all and --device exclude each other"},
        BadCase{"clear_without_protect", {"--clear", "erase"}, "--clear belongs to protect"},
        BadCase{"flag_with_value", {"--yes=no", "erase"}, "--yes takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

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
