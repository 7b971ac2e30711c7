// The regions of qarm_flash: flashrom's layout files (good lines, bad
// lines, overlaps), the regions chosen from them, --offset and --length on
// the command line, and what the engine is given for each.
#include "cli/regions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "tests/support/temp_dir.h"

namespace brevix::cli {
namespace {

namespace fs = std::filesystem;
using Regions = std::vector<LayoutRegion>;

TEST(Layout, ReadsFlashromsLinesWithOrWithout0x) {
  const auto parsed = ParseLayout(
      "00000000:00000fff fd\n"
      "# the rest\n"
      "\n"
      "0x1000:0x7FFFFF  bios  \r\n"
      "   00003000:00003fff   me\n");
  ASSERT_TRUE(std::holds_alternative<Regions>(parsed)) << std::get<std::string>(parsed);
  EXPECT_EQ(std::get<Regions>(parsed), (Regions{{.start = 0, .end = 0xFFF, .name = "fd"},
                                                {.start = 0x1000, .end = 0x7FFFFF, .name = "bios"},
                                                {.start = 0x3000, .end = 0x3FFF, .name = "me"}}));
}

struct BadLayout {
  const char* name;
  const char* text;
  const char* error;
};

void PrintTo(const BadLayout& c, std::ostream* os) { *os << c.name; }

class BadLayoutTest : public ::testing::TestWithParam<BadLayout> {};

TEST_P(BadLayoutTest, IsRefusedWithTheLineAndWhy) {
  const auto parsed = ParseLayout(GetParam().text);
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadLayoutTest,
    ::testing::Values(
        BadLayout{"no_name", "0:fff a\n1000:1fff\n", "line 2: '1000:1fff' has no region name after it"},
        BadLayout{"no_colon", "00001000 bios\n", "line 1: '00001000' is not start:end in hex (00010000:0001ffff)"},
        BadLayout{"not_hex", "0:fffg a\n", "line 1: '0:fffg' is not start:end in hex (00010000:0001ffff)"},
        BadLayout{"empty_end", "1000: a\n", "line 1: '1000:' is not start:end in hex (00010000:0001ffff)"},
        BadLayout{"negative", "-1:fff a\n", "line 1: '-1:fff' is not start:end in hex (00010000:0001ffff)"},
        BadLayout{"too_large", "0:10000000000000000 a\n",
                  "line 1: '0:10000000000000000' is not start:end in hex (00010000:0001ffff)"},
        BadLayout{"start_after_end", "2000:1fff a\n", "line 1: region 'a' starts after its end (2000:1fff)"},
        BadLayout{"a_name_twice", "0:fff a\n\n1000:1fff a\n", "line 3: region 'a' is named on line 1 already"},
        BadLayout{"more_after_the_name", "0:fff a b\n", "line 1: 'b' after the name: a line is start:end name"},
        BadLayout{"nothing", "# only a comment\n\n", "no region in it: each line is start:end name, in hex"}),
    [](const auto& info) { return std::string(info.param.name); });

const Regions kLayout = {{.start = 0, .end = 0xFFFFF, .name = "all"},
                         {.start = 0, .end = 0xFFF, .name = "fd"},
                         {.start = 0x1000, .end = 0x7FFFF, .name = "bios"},
                         {.start = 0x80000, .end = 0xFFFFF, .name = "data"}};

TEST(Layout, RegionsOfTheFileMayOverlapButNotTheOnesChosen) {
  const auto chosen = SelectRegions(kLayout, {"data", "fd"});
  ASSERT_TRUE(std::holds_alternative<Regions>(chosen));
  EXPECT_EQ(std::get<Regions>(chosen), (Regions{kLayout[3], kLayout[1]}));

  const auto overlap = SelectRegions(kLayout, {"bios", "all"});
  ASSERT_TRUE(std::holds_alternative<std::string>(overlap));
  EXPECT_EQ(std::get<std::string>(overlap),
            "region 'bios' (001000h-07FFFFh) and region 'all' (000000h-0FFFFFh) overlap: give one of them");
  EXPECT_EQ(std::get<std::string>(SelectRegions(kLayout, {"fd", "fd"})), "region 'fd' is given twice");
  EXPECT_EQ(std::get<std::string>(SelectRegions(kLayout, {"me"})),
            "the layout has no region 'me' (it has all, fd, bios, data)");
}

struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* error;  // "" when the line is good
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class RegionOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(RegionOptionsTest, AreTakenOrRefused) {
  const OptionsCase& c = GetParam();
  const ParseResult result = ParseOptions(c.arguments);
  if (*c.error == '\0') {
    EXPECT_TRUE(std::holds_alternative<Options>(result)) << std::get<UsageError>(result).message;
  } else {
    ASSERT_TRUE(std::holds_alternative<UsageError>(result));
    EXPECT_EQ(std::get<UsageError>(result).message, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RegionOptionsTest,
    ::testing::Values(
        OptionsCase{"offset_and_length", {"read", "--offset", "0x10000", "--length=4096", "a.bin"}, ""},
        OptionsCase{"offset_alone", {"erase", "--offset=65536"}, ""},
        OptionsCase{"layout_and_regions", {"write", "--layout", "l.txt", "--region", "a", "--region=b", "f"}, ""},
        OptionsCase{"full", {"--full", "write", "f"}, ""},
        OptionsCase{"byte_counts", {"read", "--offset", "64K", "--length", "0x1000", "f"}, ""},
        OptionsCase{"bad_number", {"read", "--offset", "0x", "f"},
                    "--offset takes a byte count (0x10000, 65536, 64K), not '0x'"},
        OptionsCase{"zero_length", {"blank", "--length", "0"}, "--length 0 is nothing to work on"},
        OptionsCase{"both_ways", {"read", "--offset", "0", "--layout", "l", "--region", "a", "f"},
                    "--offset and --length exclude --layout and --region: give one or the other"},
        OptionsCase{"layout_without_region", {"read", "--layout", "l", "f"}, "--layout needs --region NAME: which regions?"},
        OptionsCase{"region_without_layout", {"read", "--region", "a", "f"}, "--region needs --layout FILE: where is it?"},
        OptionsCase{"detect_takes_none", {"detect", "--offset", "0"},
                    "detect takes no --offset, --length, --layout or --region"},
        OptionsCase{"full_is_writes", {"--full", "burn", "f"}, "--full belongs to write"}),
    [](const auto& info) { return std::string(info.param.name); });

Options Parsed(const std::vector<std::string>& arguments) { return std::get<Options>(ParseOptions(arguments)); }

// A missing --length reaches to the chip's end, or for write, burn and
// verify is FILE's length; named regions sit at their own addresses.
TEST(Regions, TheEngineGetsTheRegionsAsGiven) {
  RegionChoice none;
  const auto one = [](const std::vector<app::ChipRegion>& r) { return r.size() == 1 ? r[0] : app::ChipRegion{}; };
  const app::ChipRegion read = one(ChipRegionsOf(Parsed({"read", "--offset", "0x2000", "f"}), none, 0));
  EXPECT_EQ(read.address, 0x2000u);
  EXPECT_EQ(read.length, app::kToChipEnd);
  const app::ChipRegion burn = one(ChipRegionsOf(Parsed({"burn", "--offset", "0x2000", "f"}), none, 5000));
  EXPECT_EQ(burn.length, 5000u);
  EXPECT_EQ(burn.imageOffset, 0u);
  EXPECT_TRUE(ChipRegionsOf(Parsed({"write", "f"}), none, 5000).empty());
  EXPECT_EQ(RegionImageOf(none), app::RegionImage::RegionBytes);

  RegionChoice named;
  named.named = {kLayout[2]};
  const std::vector<app::ChipRegion> regions =
      ChipRegionsOf(Parsed({"verify", "--layout", "l", "--region", "bios", "f"}), named, 1 << 20);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].address, 0x1000u);
  EXPECT_EQ(regions[0].length, 0x7F000u);
  EXPECT_EQ(RegionImageOf(named), app::RegionImage::WholeChip);
  EXPECT_EQ(RegionTexts(regions, named), std::vector<std::string>{"region 'bios' (001000h-07FFFFh)"});
}

class ChooseRegionsTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir_ / "layout.txt") << "00000000:00000fff fd\n00001000:0007ffff bios\n"; }
  std::string Layout() const { return (dir_ / "layout.txt").string(); }
  test::TempDir folder_{"brevix-regions"};
  fs::path dir_ = folder_.path();
};

// FILE must reach the end of every named region (it is the chip's image),
// or hold exactly --length bytes.
TEST_F(ChooseRegionsTest, FileLengthsAreCheckedBeforeTheProgrammer) {
  const Options bios = Parsed({"write", "--layout", Layout(), "--region", "bios", "image.bin"});
  EXPECT_TRUE(std::holds_alternative<RegionChoice>(ChooseRegions(bios, 0x80000)));
  EXPECT_EQ(std::get<std::string>(ChooseRegions(bios, 0x7FFFF)),
            "image.bin (524287 bytes) ends before the end of region 'bios' (001000h-07FFFFh): with --layout, FILE is "
            "the whole chip's image");
  const Options read = Parsed({"read", "--layout", Layout(), "--region", "fd", "copy.bin"});
  const auto chosen = ChooseRegions(read, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<RegionChoice>(chosen));
  EXPECT_EQ(std::get<RegionChoice>(chosen).named.size(), 1u);

  const Options burn = Parsed({"burn", "--offset", "0x1000", "--length", "0x1000", "part.bin"});
  EXPECT_TRUE(std::holds_alternative<RegionChoice>(ChooseRegions(burn, 4096)));
  EXPECT_EQ(std::get<std::string>(ChooseRegions(burn, 4000)),
            "part.bin holds 4000 bytes, --length says 4 KiB: with --offset, FILE holds the region's bytes (leave "
            "--length out to take FILE's length)");

  const Options missing = Parsed({"read", "--layout", (dir_ / "none.txt").string(), "--region", "fd", "copy.bin"});
  EXPECT_EQ(std::get<std::string>(ChooseRegions(missing, std::nullopt)),
            "the layout " + (dir_ / "none.txt").string() + " cannot be read: No such file or directory");
}

}  // namespace
}  // namespace brevix::cli
