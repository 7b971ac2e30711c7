// Which erase commands cover a range of a chip: the largest that fit and
// are aligned, the chip erase for the whole chip where the part has one,
// dies or blocks where it has none, nothing it cannot reach or align.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/chips/chip_table.h"
#include "devices/ostrave/erase_plan.h"
#include "devices/ostrave/spi_flash.h"
#include "tests/devices/chip_files.h"

namespace brevix::ostrave {
namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

// A part by its name; "usual:" before it: the usual row of its id, which
// holds for every part behind the id (MT25QL512: the id N25Q512A shares).
const chips::ChipInfo& row(const std::string& name) {
  const chips::ChipInfo* chip = chips::findChipByName(name.substr(name.rfind(':') + 1));
  EXPECT_NE(chip, nullptr) << name;
  if (name.rfind("usual:", 0) == 0) chip = chips::findChip(chip->jedecId, chip->size);
  return *chip;
}

// "D8@10000" a step; a repeated step as "DCx1024@0" (first address).
std::string text(const std::vector<EraseStep>& steps) {
  std::string out;
  for (std::size_t i = 0; i < steps.size();) {
    std::size_t same = i + 1;
    while (same < steps.size() && steps[same].command.opcode == steps[i].command.opcode) ++same;
    char piece[48];
    if (same - i > 2) {
      std::snprintf(piece, sizeof piece, "%02Xx%zu@%llX", steps[i].command.opcode, same - i,
                    static_cast<unsigned long long>(steps[i].address));
      i = same;
    } else {
      std::snprintf(piece, sizeof piece, "%02X@%llX", steps[i].command.opcode,
                    static_cast<unsigned long long>(steps[i].address));
      ++i;
    }
    out += (out.empty() ? "" : " ") + std::string(piece);
  }
  return out;
}

struct PlanCase {
  const char* what;
  const char* chip;  // row()'s name
  std::uint64_t address;
  std::uint64_t length;
  const char* steps;  // null: no plan
};

class ErasePlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ErasePlans, TakeTheLargestCommandThatFitsAtEachStep) {
  const PlanCase& c = GetParam();
  auto plan = planErase(row(c.chip), c.address, c.length);
  if (c.steps == nullptr) {
    EXPECT_FALSE(plan) << text(*plan);
    return;
  }
  ASSERT_TRUE(plan);
  EXPECT_EQ(text(*plan), c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, ErasePlans,
    ::testing::Values(
        PlanCase{"WholeChipByChipErase", "W25Q128JV", 0, 16 * MiB, "C7@0"},
        PlanCase{"MixOfSectorsAndBlocks", "W25Q128JV", 4 * KiB, 252 * KiB,
                 "20x7@1000 52@8000 D8x3@10000"},
        PlanCase{"ASectorAlone", "W25Q128JV", 8 * KiB, 4 * KiB, "20@2000"},
        PlanCase{"NothingToErase", "W25Q128JV", 8 * KiB, 0, ""},
        PlanCase{"NotOnASector", "W25Q128JV", 0x800, 4 * KiB, nullptr},
        PlanCase{"ShorterThanASector", "W25Q128JV", 0, 2 * KiB, nullptr},
        PlanCase{"PastTheEnd", "W25Q128JV", 16 * MiB - 4 * KiB, 8 * KiB, nullptr},
        // No chip erase: block erases, as the part allows.
        PlanCase{"W25X05HasNoChipErase", "W25X05", 0, 64 * KiB, "D8@0"},
        PlanCase{"MT25QL512HasNoChipErase", "usual:MT25QL512", 0, 64 * MiB, "D8x1024@0"},
        // N25Q512A: no C7h; a die erase (C4h) of each 32 MiB die.
        PlanCase{"N25Q512AErasesByDie", "N25Q512A", 0, 64 * MiB, "C4@0 C4@2000000"},
        PlanCase{"N25Q512AHalf", "N25Q512A", 32 * MiB, 32 * MiB, "C4@2000000"},
        PlanCase{"N25Q512ABelowADie", "N25Q512A", 32 * MiB - 64 * KiB, 128 * KiB,
                 "D8@1FF0000 D8@2000000"},
        // Boot sectors: only the chip erase is listed.
        PlanCase{"BootSectorsOnlyWhole", "EN25B16", 0, 2 * MiB, "C7@0"},
        PlanCase{"BootSectorsNoRange", "EN25B16", 0, 64 * KiB, nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

// Above 16 MiB a command is sent with its 4-byte twin, in 4-byte mode or
// through the bank register; a chip with none of them is not reached.
TEST(ErasePlan, AboveSixteenMiBOnlyWhatTheChipCanAddress) {
  chips::ChipInfo threeBytesOnly = row("W25Q256JV");
  threeBytesOnly.fourByte = {};
  EXPECT_FALSE(planErase(threeBytesOnly, 16 * MiB, 64 * KiB));
  EXPECT_TRUE(planErase(threeBytesOnly, 16 * MiB - 64 * KiB, 64 * KiB));

  chips::ChipInfo nativeOnly = row("W25Q256JV");
  nativeOnly.fourByte = {.native = true};
  nativeOnly.erase = {{{.opcode = 0x20, .size = 4 * KiB, .opcode4 = 0x21},
                       {.opcode = 0x52, .size = 32 * KiB},
                       {.opcode = 0xC7, .size = 0}}};
  auto plan = planErase(nativeOnly, 16 * MiB, 32 * KiB);
  ASSERT_TRUE(plan);
  EXPECT_EQ(text(*plan), "20x8@1000000") << "52h has no twin";
  EXPECT_EQ(text(*planErase(nativeOnly, 0, 32 * KiB)), "52@0");
}

TEST(ErasePlan, SizesAreTheAddressedErasesSmallestFirst) {
  EXPECT_EQ(eraseSizes(row("W25Q128JV")), (std::vector<std::uint32_t>{4096, 32768, 65536}));
  EXPECT_EQ(eraseSizes(row("N25Q512A")), (std::vector<std::uint32_t>{4096, 65536, 32 << 20}));
  EXPECT_EQ(smallestErase(row("EN25B16")), 0u);
  EXPECT_EQ(wholeChipErase(row("usual:MT25QL512")), nullptr);
  EXPECT_EQ(wholeChipErase(row("W25Q128JV"))->opcode, 0xC7);
}

// How long an erase is waited for: twice the maximum the chip table gives
// for its size, at least a second (a sector, a block) or ten (the chip).
TEST(EraseLimits, EachSizeWaitsTwiceItsOwnMaximum) {
  using std::chrono::milliseconds;
  const chips::ChipInfo& w25q64 = row("W25Q64JV");
  EXPECT_EQ(eraseLimit(w25q64, 4 * KiB), milliseconds(1000));
  EXPECT_EQ(eraseLimit(w25q64, 32 * KiB), milliseconds(3200));
  EXPECT_EQ(eraseLimit(w25q64, 64 * KiB), milliseconds(4000));
  EXPECT_EQ(eraseLimit(w25q64, 4 * MiB), milliseconds(100'000));
  EXPECT_EQ(eraseLimit(w25q64, 0), milliseconds(200'000));
  EXPECT_EQ(eraseLimit(row("SST25VF016B"), 32 * KiB), milliseconds(1000));
}

}  // namespace
}  // namespace brevix::ostrave
