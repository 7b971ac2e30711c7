// The chip table against the datasheets: ids to names, sizes and
// addressing; the rules every row must keep; the protected ranges the
// status layouts give; SFDP as the simulated parts answer it and the host
// reads it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "devices/chips/chip_table.h"
#include "devices/chips/protection.h"
#include "devices/chips/sfdp.h"
#include "devices/chips/spi25_commands.h"

namespace brevix::chips {
namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * 1024;

enum class Way { Three, Native, Mode };

Way wayOf(const ChipInfo& chip) {
  if (chip.size <= spi25::kThreeByteLimit) return Way::Three;
  if (chip.fourByte.native) return Way::Native;
  return Way::Mode;
}

struct RowCase {
  std::uint32_t id;
  const char* name;
  std::uint64_t size;
  Way way;
  WriteMode write;
  int code;
};

class ChipRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ChipRows, IdGivesTheDatasheetFacts) {
  const RowCase& c = GetParam();
  const ChipInfo* chip = findChip(c.id);
  ASSERT_NE(chip, nullptr);
  EXPECT_STREQ(chip->name, c.name);
  EXPECT_EQ(chip->size, c.size);
  EXPECT_EQ(wayOf(*chip), c.way);
  EXPECT_EQ(chip->write, c.write);
  EXPECT_EQ(sizeCode(chip->size), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ChipRows,
    ::testing::Values(
        RowCase{0xEF3011, "W25X10", 128 * KiB, Way::Three, WriteMode::Page, 16},
        RowCase{0xEF4018, "W25Q128JV", 16 * MiB, Way::Three, WriteMode::Page, 23},
        // Shared with W25Q256FV, which lacks the native program and erase.
        RowCase{0xEF4019, "W25Q256JV", 32 * MiB, Way::Mode, WriteMode::Page, 24},
        RowCase{0xEF4020, "W25Q512JV", 64 * MiB, Way::Native, WriteMode::Page, 25},
        RowCase{0xEF4021, "W25Q01JV", 128 * MiB, Way::Native, WriteMode::Page, 26},
        RowCase{0xC22019, "MX25L25645G", 32 * MiB, Way::Native, WriteMode::Page, 24},
        RowCase{0xC84017, "GD25Q64", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0xBF2541, "SST25VF016B", 2 * MiB, Way::Three, WriteMode::SstAaiWord, 20},
        RowCase{0xBF254B, "SST25VF064C", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0x20BA19, "N25Q256A", 32 * MiB, Way::Native, WriteMode::Page, 24},
        RowCase{0x010219, "S25FL256S", 32 * MiB, Way::Native, WriteMode::Page, 24},
        RowCase{0x204019, "XM25QH256C", 32 * MiB, Way::Mode, WriteMode::Page, 24},
        RowCase{0x1C7018, "EN25QH128", 16 * MiB, Way::Three, WriteMode::Page, 23},
        RowCase{0x9D6019, "IS25LP256", 32 * MiB, Way::Native, WriteMode::Page, 24},
        RowCase{0x5E4017, "ZB25VQ64", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0x856018, "P25Q128H", 16 * MiB, Way::Three, WriteMode::Page, 23},
        RowCase{0x684017, "BY25Q64AS", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0x0B4018, "XT25F128B", 16 * MiB, Way::Three, WriteMode::Page, 23}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChipTable, EveryRowKeepsTheRules) {
  std::set<std::uint32_t> ids;
  for (const ChipInfo& chip : chipTable()) {
    SCOPED_TRACE(chip.name);
    EXPECT_TRUE(ids.insert(chip.jedecId).second) << "the id is in the table twice";
    EXPECT_TRUE(std::has_single_bit(chip.size));
    EXPECT_GE(chip.size, 64 * KiB);
    EXPECT_LE(chip.size, 128 * MiB);
    EXPECT_TRUE(std::has_single_bit(chip.pageSize));
    ASSERT_NE(chip.protection, nullptr);
    ASSERT_NE(chip.timings, nullptr);
    EXPECT_NE(std::string(chip.timings->source), "");
    // Above 16 MiB three address bytes do not reach: there must be a way.
    if (chip.size > spi25::kThreeByteLimit) {
      EXPECT_TRUE(chip.fourByte.native || chip.fourByte.mode || chip.fourByte.bankWrite != 0);
    }
    for (const BusyTime& t : {chip.timings->pageProgram, chip.timings->sectorErase,
                              chip.timings->blockErase, chip.timings->chipErase,
                              chip.timings->statusWrite}) {
      EXPECT_GT(t.typicalUs, 0u);
      EXPECT_LE(t.typicalUs, t.maximumUs);
    }
  }
}

TEST(ChipTable, TheSimulatorsDefaultPartOfEachSizeIsAWinbond) {
  struct Default {
    std::uint64_t size;
    const char* name;
  };
  for (Default d : {Default{64 * KiB, "W25X05"}, Default{128 * KiB, "W25X10"},
                    Default{8 * MiB, "W25X64"}, Default{16 * MiB, "W25Q128JV"},
                    Default{32 * MiB, "W25Q256JV"}, Default{128 * MiB, "W25Q01JV"}}) {
    const ChipInfo* chip = winbondOfSize(d.size);
    ASSERT_NE(chip, nullptr) << d.size;
    EXPECT_STREQ(chip->name, d.name);
    EXPECT_EQ(chip->size, d.size);
  }
  EXPECT_EQ(winbondOfSize(256 * MiB), nullptr);
  EXPECT_EQ(winbondOfSize(3 * MiB), nullptr);
}

TEST(ChipTable, SizeCodesRunFrom16To26) {
  EXPECT_EQ(sizeCode(128 * KiB), 16);
  EXPECT_EQ(sizeCode(8 * MiB), 22);
  EXPECT_EQ(sizeCode(16 * MiB), 23);
  EXPECT_EQ(sizeCode(128 * MiB), 26);
  for (std::uint64_t odd : {std::uint64_t{0}, 64 * KiB, 3 * MiB, 256 * MiB}) {
    EXPECT_EQ(sizeCode(odd), 0) << odd;
  }
}

TEST(ChipTable, TimingsSayWhereTheyComeFrom) {
  const ChipInfo* w25q64 = findChip(0xEF4017);
  ASSERT_NE(w25q64, nullptr);
  EXPECT_EQ(w25q64->timings->pageProgram.typicalUs, 400u);
  EXPECT_EQ(w25q64->timings->sectorErase.typicalUs, 45'000u);
  EXPECT_EQ(w25q64->timings->blockErase.typicalUs, 150'000u);
  EXPECT_EQ(w25q64->timings->chipErase.typicalUs, 20'000'000u);
  EXPECT_EQ(w25q64->timings->statusWrite.typicalUs, 10'000u);
  EXPECT_NE(std::string(w25q64->timings->source).find("W25Q64JV"), std::string::npos);
  const ChipInfo* sst = findChip(0xBF2541);
  ASSERT_NE(sst, nullptr);
  EXPECT_EQ(sst->timings->chipErase.maximumUs, 50'000u);
  // A part without figures of its own says so.
  const ChipInfo* zbit = findChip(0x5E4017);
  ASSERT_NE(zbit, nullptr);
  EXPECT_NE(std::string(zbit->timings->source).find("assumed"), std::string::npos);
}

// ---- protection -------------------------------------------------------------------

struct ProtectCase {
  const char* what;
  const ProtectionLayout* layout;
  std::uint64_t size;
  std::uint32_t status;
  std::uint64_t begin;
  std::uint64_t end;
};

class ProtectedRanges : public ::testing::TestWithParam<ProtectCase> {};

TEST_P(ProtectedRanges, AreTheDatasheetsOnes) {
  const ProtectCase& c = GetParam();
  ByteRange range = protectedRange(*c.layout, c.status, c.size);
  if (c.begin == c.end) {
    EXPECT_TRUE(range.empty()) << range.begin << ".." << range.end;
  } else {
    EXPECT_EQ(range.begin, c.begin);
    EXPECT_EQ(range.end, c.end);
  }
  // Clearing leaves nothing protected and every other bit as it was.
  std::uint32_t cleared = withoutProtection(*c.layout, c.status);
  EXPECT_TRUE(protectedRange(*c.layout, cleared, c.size).empty());
  EXPECT_EQ(cleared | protectionBits(*c.layout), c.status | protectionBits(*c.layout));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProtectedRanges,
    ::testing::Values(
        // W25Q64JV: BP0 is the upper 1/64 (128 KiB); all three bits the whole chip.
        ProtectCase{"W25Q64_BP0", &kWinbondLayout, 8 * MiB, 0x04, 8 * MiB - 128 * KiB, 8 * MiB},
        ProtectCase{"W25Q64_BP2BP1", &kWinbondLayout, 8 * MiB, 0x18, 4 * MiB, 8 * MiB},
        ProtectCase{"W25Q64_All", &kWinbondLayout, 8 * MiB, 0x1C, 0, 8 * MiB},
        ProtectCase{"W25Q64_TB", &kWinbondLayout, 8 * MiB, 0x24, 0, 128 * KiB},
        ProtectCase{"W25Q64_SEC_4K", &kWinbondLayout, 8 * MiB, 0x44, 8 * MiB - 4 * KiB, 8 * MiB},
        ProtectCase{"W25Q64_SEC_TB_32K", &kWinbondLayout, 8 * MiB, 0x74, 0, 32 * KiB},
        // CMP (SR2 bit 6) protects all but the portion.
        ProtectCase{"W25Q64_CMP_BP0", &kWinbondLayout, 8 * MiB, 0x4004, 0, 8 * MiB - 128 * KiB},
        ProtectCase{"W25Q64_CMP_None", &kWinbondLayout, 8 * MiB, 0x4000, 0, 8 * MiB},
        ProtectCase{"W25Q64_CMP_All", &kWinbondLayout, 8 * MiB, 0x401C, 0, 0},
        // Small W25Q: the first portion stays 64 KiB.
        ProtectCase{"W25Q16_BP0", &kWinbondLayout, 2 * MiB, 0x04, 2 * MiB - 64 * KiB, 2 * MiB},
        // W25Q256JV: four BP bits, 64 KiB doubling, TB at bit 6.
        ProtectCase{"W25Q256_BP1", &kWinbond4BpLayout, 32 * MiB, 0x08, 32 * MiB - 128 * KiB,
                    32 * MiB},
        ProtectCase{"W25Q256_TB_BP0", &kWinbond4BpLayout, 32 * MiB, 0x44, 0, 64 * KiB},
        ProtectCase{"W25Q256_Ten", &kWinbond4BpLayout, 32 * MiB, 0x28, 0, 32 * MiB},
        // MX25L12835F: BP3..BP0 = 1000 is 128 blocks, the upper half.
        ProtectCase{"MX25L128_Eight", &kMacronixLayout, 16 * MiB, 0x20, 8 * MiB, 16 * MiB},
        ProtectCase{"MX25L128_QEOnly", &kMacronixLayout, 16 * MiB, 0x40, 0, 0},
        // N25Q: BP3 sits at bit 6, TB at bit 5.
        ProtectCase{"N25Q128_BP3", &kMicronLayout, 16 * MiB, 0x40, 16 * MiB - 8 * MiB, 16 * MiB},
        ProtectCase{"N25Q128_TB_BP0", &kMicronLayout, 16 * MiB, 0x24, 0, 64 * KiB},
        // SST25VF016B at power-on: BP0..BP2 set, the whole chip.
        ProtectCase{"SST25VF016B_PowerOn", &kSstLayout, 2 * MiB, 0x1C, 0, 2 * MiB},
        ProtectCase{"SST25VF016B_BP0", &kSstLayout, 2 * MiB, 0x04, 2 * MiB - 64 * KiB, 2 * MiB}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(StatusLayouts, NameTheirBits) {
  EXPECT_STREQ(kWinbondLayout.bitNames[2], "BP0");
  EXPECT_STREQ(kWinbondLayout.bitNames[6], "SEC");
  EXPECT_STREQ(kWinbondLayout.bitNames[14], "CMP");
  EXPECT_STREQ(kWinbondLayout.bitNames[9], "QE");
  EXPECT_STREQ(kSstLayout.bitNames[7], "BPL");
  EXPECT_STREQ(kMacronixLayout.bitNames[6], "QE");
}

// ---- SFDP ---------------------------------------------------------------------------

class SfdpSizes : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SfdpSizes, WhatThePartAnswersTheHostReadsBack) {
  const ChipInfo* chip = findChip(GetParam());
  ASSERT_NE(chip, nullptr);
  std::vector<std::uint8_t> sfdp = buildSfdp(*chip);
  auto header = parseSfdpHeader(sfdp.data(), kSfdpHeaderBytes);
  ASSERT_TRUE(header);
  ASSERT_LE(header->tableAddress + header->tableDwords * 4, sfdp.size());
  auto facts = parseSfdpTable(sfdp.data() + header->tableAddress, header->tableDwords * 4);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->size, chip->size);
  EXPECT_EQ(facts->pageSize, chip->pageSize);
  EXPECT_EQ(facts->sectorEraseOpcode, spi25::kSectorErase);
  EXPECT_EQ(facts->fourByteAddresses, chip->size > spi25::kThreeByteLimit);
  EXPECT_EQ(facts->enterWithB7 || facts->enterWithWriteEnableB7, chip->fourByte.mode);
}

INSTANTIATE_TEST_SUITE_P(Parts, SfdpSizes,
                         ::testing::Values(0xEF4015, 0xEF4018, 0xEF4019, 0xC22019, 0xEF4021));

TEST(Sfdp, WithoutItsSignatureOrASaneSizeTellsNothing) {
  std::vector<std::uint8_t> sfdp = buildSfdp(*findChip(0xEF4018));
  std::vector<std::uint8_t> floating(sfdp.size(), 0xFF);
  EXPECT_FALSE(parseSfdpHeader(floating.data(), kSfdpHeaderBytes));
  EXPECT_FALSE(parseSfdpHeader(sfdp.data(), 8));
  std::vector<std::uint8_t> table(sfdp.begin() + 0x30, sfdp.end());
  table[4] = table[5] = table[6] = table[7] = 0xFF;  // 2^(2^31 - 1) bits
  EXPECT_FALSE(parseSfdpTable(table.data(), table.size()));
  table[4] = table[5] = table[6] = table[7] = 0x00;  // one bit
  EXPECT_FALSE(parseSfdpTable(table.data(), table.size()));
  EXPECT_FALSE(parseSfdpTable(table.data(), table.size()));
  EXPECT_FALSE(parseSfdpTable(table.data(), 4));
}

}  // namespace
}  // namespace brevix::chips
