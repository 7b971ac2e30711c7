// The choice of erase sizes of a write that touches only what changed:
// given what the compare found in each 4 KiB sector of a chip, which
// erases (4 KiB, 32 KiB, 64 KiB or the whole chip) and programs it makes,
// by the busy times it is given; and the 1-to-0 rule of a single page.
#include "app/chip/write_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/chip/write_costs.h"

namespace brevix::app {
namespace {

constexpr std::uint32_t kSector = 4096;
constexpr std::uint32_t kPage = 256;
constexpr std::uint32_t kPagesPerSector = kSector / kPage;
constexpr std::uint64_t k64K = 65536;
constexpr std::uint64_t k32K = 32768;

// A W25Q-like chip on a slow programmer: 4 KiB 45 ms, 32 KiB and 64 KiB
// 150 ms, the chip `chipSeconds`, a page 2 ms.
WriteCosts Costs(double chipSeconds) {
  WriteCosts costs;
  costs.erases = {{.size = kSector, .seconds = 0.045}, {.size = 32768, .seconds = 0.150}, {.size = 65536, .seconds = 0.150}};
  costs.chipErase = chipSeconds;
  costs.pageSeconds = 0.002;
  return costs;
}

// A survey of `size` bytes at `address`, every page holding data that the
// chip already holds; Mark changes sectors.
WriteSurvey Survey(std::uint64_t address, std::uint64_t size) {
  WriteSurvey survey;
  survey.address = address;
  survey.sectorSize = kSector;
  survey.pageSize = kPage;
  survey.sectors.assign(size / kSector, SectorChange::Same);
  survey.changedPages.assign(size / kPage, false);
  survey.dataPages.assign(size / kPage, true);
  return survey;
}

// Sectors [first, first + count) of the survey get `change` in `pages` of their pages.
void Mark(WriteSurvey& survey, std::uint64_t first, std::uint64_t count, SectorChange change,
          std::uint32_t pages = kPagesPerSector) {
  for (std::uint64_t s = first; s < first + count; ++s) {
    survey.sectors[s] = change;
    for (std::uint32_t p = 0; p < pages; ++p) survey.changedPages[s * kPagesPerSector + p] = true;
  }
}

using Actions = std::vector<WriteAction>;

WriteAction Erase(std::uint64_t address, std::uint64_t length) { return {WriteActionKind::Erase, address, length}; }
WriteAction Program(std::uint64_t address) { return {WriteActionKind::Program, address, kSector}; }

struct PlanCase {
  const char* name;
  std::uint64_t size;        // of the survey, from address 0 (a chip of that size)
  bool wholeChip;
  double chipSeconds;        // the chip erase's busy time
  std::vector<std::pair<std::uint64_t, std::uint64_t>> eraseSectors;  // (first, count) that need an erase
  std::vector<std::uint64_t> clearSectors;                             // whose changes only clear bits
  Actions expected;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class ErasePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ErasePlanTest, PicksTheCheapestMixOfEraseSizes) {
  const PlanCase& c = GetParam();
  WriteSurvey survey = Survey(0, c.size);
  for (const auto& [first, count] : c.eraseSectors) Mark(survey, first, count, SectorChange::Erase);
  for (const std::uint64_t sector : c.clearSectors) Mark(survey, sector, 1, SectorChange::Clears, 2);
  const std::optional<WritePlan> plan = PlanWrite(survey, Costs(c.chipSeconds), c.wholeChip);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->actions, c.expected);
}

constexpr std::uint64_t k1M = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Cases, ErasePlanTest,
    ::testing::Values(
        PlanCase{"nothing_changed", k1M, true, 10.0, {}, {}, {}},
        // Scattered sectors, one in each of three 64 KiB blocks: each its own 4 KiB erase.
        PlanCase{"scattered_sectors", k1M, true, 10.0, {{1, 1}, {20, 1}, {200, 1}}, {},
                 {Erase(1 * kSector, kSector), Erase(20 * kSector, kSector), Erase(200 * kSector, kSector)}},
        // Two sectors of one block are still cheaper alone than the block with its 256 pages.
        PlanCase{"two_sectors_of_a_block", k1M, true, 10.0, {{16, 1}, {18, 1}}, {},
                 {Erase(16 * kSector, kSector), Erase(18 * kSector, kSector)}},
        PlanCase{"a_whole_64k_block", k1M, true, 10.0, {{32, 16}}, {}, {Erase(2 * k64K, k64K)}},
        // Most of a block (12 of 16 sectors): its one erase beats twelve.
        PlanCase{"most_of_a_block", k1M, true, 10.0, {{48, 12}}, {}, {Erase(3 * k64K, k64K)}},
        // The first half of a block: one 32 KiB erase, the other half kept.
        PlanCase{"half_a_block", k1M, true, 10.0, {{64, 8}}, {}, {Erase(4 * k64K, k32K)}},
        // Changes that only clear bits are programmed, never erased.
        PlanCase{"bits_that_only_clear", k1M, true, 10.0, {}, {3, 40}, {Program(3 * kSector), Program(40 * kSector)}},
        // Both kinds in one block: the erased sector is erased, the other programmed.
        PlanCase{"clear_beside_erase", k1M, true, 10.0, {{5, 1}}, {6}, {Erase(5 * kSector, kSector), Program(6 * kSector)}},
        // All of a 1 MiB chip differs, and its chip erase (1 s) costs less than 16 block erases (2.4 s).
        PlanCase{"most_of_the_chip", k1M, true, 1.0, {{0, 240}}, {}, {{WriteActionKind::EraseChip, 0, k1M}}},
        // The same changes on a chip whose chip erase is slow: block erases.
        PlanCase{"most_of_a_slow_chip", 4 * k64K, true, 20.0, {{0, 64}}, {},
                 {Erase(0, k64K), Erase(k64K, k64K), Erase(2 * k64K, k64K), Erase(3 * k64K, k64K)}},
        // A survey short of the whole chip never erases the chip.
        PlanCase{"most_of_a_region", k1M, false, 1.0, {{0, 256}}, {},
                 {Erase(0, k64K), Erase(1 * k64K, k64K), Erase(2 * k64K, k64K), Erase(3 * k64K, k64K),
                  Erase(4 * k64K, k64K), Erase(5 * k64K, k64K), Erase(6 * k64K, k64K), Erase(7 * k64K, k64K),
                  Erase(8 * k64K, k64K), Erase(9 * k64K, k64K), Erase(10 * k64K, k64K), Erase(11 * k64K, k64K),
                  Erase(12 * k64K, k64K), Erase(13 * k64K, k64K), Erase(14 * k64K, k64K), Erase(15 * k64K, k64K)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only erases inside the survey: a region of 8 KiB in the middle of a
// 64 KiB block never gets the block erased, however much of it changed.
TEST(ErasePlan, ErasesNothingOutsideTheSurvey) {
  WriteSurvey survey = Survey(k64K + 3 * kSector, 2 * kSector);
  Mark(survey, 0, 2, SectorChange::Erase);
  const std::optional<WritePlan> plan = PlanWrite(survey, Costs(0.1), false);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->actions, (Actions{Erase(k64K + 3 * kSector, kSector), Erase(k64K + 4 * kSector, kSector)}));
}

// A page that is to hold FF needs no program after an erase: where the new
// bytes are FF, a larger erase costs its busy time alone and wins sooner.
TEST(ErasePlan, PagesThatStayErasedCostNothingToProgram) {
  WriteSurvey survey = Survey(0, k64K);
  Mark(survey, 0, 4, SectorChange::Erase);
  const std::optional<WritePlan> data = PlanWrite(survey, Costs(10.0), false);
  std::fill(survey.dataPages.begin(), survey.dataPages.end(), false);
  const std::optional<WritePlan> erased = PlanWrite(survey, Costs(10.0), false);
  ASSERT_TRUE(data && erased);
  EXPECT_EQ(data->actions, (Actions{Erase(0, kSector), Erase(kSector, kSector), Erase(2 * kSector, kSector),
                                    Erase(3 * kSector, kSector)}));
  EXPECT_EQ(erased->actions, (Actions{Erase(0, k32K)}));
}

// Without the library's range erase only a chip erase can set bits again:
// a region short of the chip has no plan, the whole chip takes the chip
// erase, and changes that only clear bits still need none.
TEST(ErasePlan, WithoutRangeErasesOnlyTheChipEraseSetsBits) {
  WriteCosts costs = Costs(10.0);
  costs.erases.clear();
  WriteSurvey survey = Survey(0, k1M);
  Mark(survey, 7, 1, SectorChange::Clears, 1);
  const std::optional<WritePlan> clears = PlanWrite(survey, costs, false);
  ASSERT_TRUE(clears);
  EXPECT_EQ(clears->actions, (Actions{Program(7 * kSector)}));
  Mark(survey, 9, 1, SectorChange::Erase);
  EXPECT_FALSE(PlanWrite(survey, costs, false));
  const std::optional<WritePlan> whole = PlanWrite(survey, costs, true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->actions, (Actions{{WriteActionKind::EraseChip, 0, k1M}}));
}

// The 1-to-0 rule: a program turns bits from 1 to 0 only.
TEST(ErasePlan, APageNeedsAnEraseOnlyWhereABitMustBecomeOne) {
  struct Case {
    std::uint8_t chip;
    std::uint8_t wanted;
    SectorChange change;
  };
  for (const Case& c : {Case{0xA5, 0xA5, SectorChange::Same}, Case{0xFF, 0x00, SectorChange::Clears},
                        Case{0xF0, 0x30, SectorChange::Clears}, Case{0x0F, 0x1F, SectorChange::Erase},
                        Case{0x00, 0xFF, SectorChange::Erase}}) {
    std::vector<std::uint8_t> chip(kPage, 0x55);
    std::vector<std::uint8_t> wanted = chip;
    chip[100] = c.chip;
    wanted[100] = c.wanted;
    EXPECT_EQ(PageChange(chip.data(), wanted.data(), kPage), c.change) << int{c.chip} << " -> " << int{c.wanted};
  }
}

// Sizes that do not nest cannot cover each other's blocks.
TEST(ErasePlan, KeepsOnlyEraseSizesThatNest) {
  EXPECT_EQ(NestedEraseSizes({4096, 32768, 65536}), (std::vector<std::uint32_t>{4096, 32768, 65536}));
  EXPECT_EQ(NestedEraseSizes({4096, 65536, 98304, 262144}), (std::vector<std::uint32_t>{4096, 65536, 262144}));
  EXPECT_EQ(NestedEraseSizes({}), std::vector<std::uint32_t>{});
}

// The busy times come from the chip table: a W25Q64JV's 45 ms sector, its
// 120 ms 32 KiB and 150 ms 64 KiB block, its 20 s chip erase, each with a
// command's 2 ms; a page its 0.4 ms and its bytes at the clock.
TEST(ErasePlan, CostsComeFromTheChipTable) {
  const WriteCosts costs = EstimateWriteCosts(
      {.jedecId = 0xEF4017, .chipSize = 8u << 20, .eraseSizes = {4096, 32768, 65536}, .pageSize = 256, .clockKhz = 1500});
  ASSERT_EQ(costs.erases.size(), 3u);
  EXPECT_DOUBLE_EQ(costs.erases[0].seconds, 0.047);
  EXPECT_DOUBLE_EQ(costs.erases[1].seconds, 0.122);
  EXPECT_DOUBLE_EQ(costs.erases[2].seconds, 0.152);
  ASSERT_TRUE(costs.chipErase);
  EXPECT_DOUBLE_EQ(*costs.chipErase, 20.002);
  EXPECT_NEAR(costs.pageSeconds, 0.0004 + 260 * 8 / 1.5e6, 1e-9);
}

// Three sectors of a 32 KiB half that is to be FF elsewhere: at the
// table's 120 ms the half's one erase beats three sector erases (141 ms),
// which a 32 KiB erase at the 64 KiB block's 150 ms would not.
TEST(ErasePlan, TheTablesTimeOfA32KiBEraseDecides) {
  const WriteCosts costs = EstimateWriteCosts(
      {.jedecId = 0xEF4017, .chipSize = 8u << 20, .eraseSizes = {4096, 32768, 65536}, .pageSize = 256, .clockKhz = 1500});
  WriteSurvey survey = Survey(0, k64K);
  for (const std::uint64_t sector : {0, 2, 5}) Mark(survey, sector, 1, SectorChange::Erase);
  std::fill(survey.dataPages.begin(), survey.dataPages.end(), false);
  const std::optional<WritePlan> plan = PlanWrite(survey, costs, false);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->actions, (Actions{Erase(0, k32K)}));
}

}  // namespace
}  // namespace brevix::app
