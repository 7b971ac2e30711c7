// The chip table: ids to names, sizes and addressing; the facts the table
// once got wrong; the rules every row must keep; the lookups by id, size,
// name and id bytes; SFDP as the simulated parts answer it and the host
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

enum class Way { Three, Native, Mode, ModeAfterEnable };

Way wayOf(const ChipInfo& chip) {
  if (chip.size <= spi25::kThreeByteLimit) return Way::Three;
  if (chip.fourByte.native) return Way::Native;
  return chip.fourByte.modeNeedsWriteEnable ? Way::ModeAfterEnable : Way::Mode;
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
  EXPECT_TRUE(hasName(*chip, c.name)) << chip->name;
  EXPECT_EQ(chip->size, c.size);
  EXPECT_EQ(wayOf(*chip), c.way);
  EXPECT_EQ(chip->write, c.write);
  EXPECT_EQ(sizeCode(chip->size), c.code);
  EXPECT_FALSE(chip->namedOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ChipRows,
    ::testing::Values(
        RowCase{0xEF3011, "W25X10", 128 * KiB, Way::Three, WriteMode::Page, 16},
        RowCase{0xEF4018, "W25Q128JV", 16 * MiB, Way::Three, WriteMode::Page, 23},
        // Shared with W25Q256FV, which lacks the native program and erase.
        RowCase{0xEF4019, "W25Q256JV", 32 * MiB, Way::ModeAfterEnable, WriteMode::Page, 24},
        RowCase{0xEF4020, "W25Q512JV", 64 * MiB, Way::Native, WriteMode::Page, 25},
        RowCase{0xEF4021, "W25Q01JV", 128 * MiB, Way::Native, WriteMode::Page, 26},
        RowCase{0xC22019, "MX25L25645G", 32 * MiB, Way::Native, WriteMode::Page, 24},
        RowCase{0xC84017, "GD25Q64", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0xBF2541, "SST25VF016B", 2 * MiB, Way::Three, WriteMode::SstAaiWord, 20},
        RowCase{0xBF254B, "SST25VF064C", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0x8C2014, "F25L008A", 1 * MiB, Way::Three, WriteMode::Byte, 19},
        RowCase{0x20BA19, "N25Q256A", 32 * MiB, Way::Native, WriteMode::Page, 24},
        RowCase{0x010219, "S25FL256S", 32 * MiB, Way::Native, WriteMode::Page, 24},
        // Native read and program; its erases have no 4-byte twins.
        RowCase{0x204019, "XM25QH256C", 32 * MiB, Way::Native, WriteMode::Page, 24},
        RowCase{0x1C7018, "EN25QH128", 16 * MiB, Way::Three, WriteMode::Page, 23},
        RowCase{0x9D6019, "IS25LP256", 32 * MiB, Way::Native, WriteMode::Page, 24},
        RowCase{0x5E4017, "ZB25VQ64", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0x0E4015, "ZB25VQ16", 2 * MiB, Way::Three, WriteMode::Page, 20},
        RowCase{0x856018, "P25Q128H", 16 * MiB, Way::Three, WriteMode::Page, 23},
        RowCase{0x684017, "BY25Q64AS", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0x0B4018, "XT25F128B", 16 * MiB, Way::Three, WriteMode::Page, 23},
        RowCase{0xC22537, "MX25U6435F", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0xBF2643, "SST26VF064B", 8 * MiB, Way::Three, WriteMode::Page, 22},
        RowCase{0x202013, "M25P40", 512 * KiB, Way::Three, WriteMode::Page, 18},
        RowCase{0x1F8901, "AT25SF128A", 16 * MiB, Way::Three, WriteMode::Page, 23},
        RowCase{0xC22011, "MX25L1006E", 128 * KiB, Way::Three, WriteMode::Page, 16},
        RowCase{0xC86018, "GD25LQ128", 16 * MiB, Way::Three, WriteMode::Page, 23}),
    [](const auto& info) { return std::string(info.param.name); });

// The names the simulator, the window and the command line show for the
// parts they stand in for.
TEST(ChipTable, TheUsualNamesStay) {
  struct Usual {
    std::uint32_t id;
    const char* name;
    const char* maker;
  };
  for (Usual u : {Usual{0xEF3015, "W25X16", "Winbond"}, Usual{0xEF4017, "W25Q64JV", "Winbond"},
                  Usual{0xEF4018, "W25Q128JV", "Winbond"}, Usual{0xEF4019, "W25Q256JV", "Winbond"},
                  Usual{0xEF4021, "W25Q01JV", "Winbond"}, Usual{0xC22018, "MX25L12835F", "Macronix"},
                  Usual{0xC22019, "MX25L25645G", "Macronix"}, Usual{0xBF2541, "SST25VF016B", "SST"},
                  Usual{0x012018, "S25FL128S", "Spansion"}, Usual{0x20BA18, "N25Q128A", "Micron"},
                  Usual{0x20BA20, "MT25QL512", "Micron"}}) {
    const ChipInfo* chip = findChip(u.id);
    ASSERT_NE(chip, nullptr) << u.name;
    EXPECT_STREQ(chip->name, u.name);
    EXPECT_STREQ(chip->maker, u.maker);
  }
}

TEST(ChipTable, EveryRowKeepsTheRules) {
  std::set<std::pair<std::uint32_t, std::uint64_t>> usual;
  for (const ChipInfo& chip : chipTable()) {
    SCOPED_TRACE(chip.name);
    if (!chip.namedOnly) {
      EXPECT_TRUE(usual.insert({chip.jedecId, chip.size}).second)
          << "two usual rows of one id and size";
    }
    EXPECT_TRUE(std::has_single_bit(chip.size));
    EXPECT_GE(chip.size, 64 * KiB);
    EXPECT_LE(chip.size, 128 * MiB);
    EXPECT_TRUE(std::has_single_bit(chip.pageSize));
    EXPECT_NE(std::string(chip.maker), "");
    ASSERT_NE(chip.protection, nullptr);
    ASSERT_NE(chip.timings, nullptr);
    EXPECT_NE(std::string(chip.timings->source), "");
    EXPECT_NE(std::string(chip.references), "");
    EXPECT_LT(chip.voltage.minMv, chip.voltage.maxMv);
    // Above 16 MiB three address bytes do not reach: there must be a way.
    if (chip.size > spi25::kThreeByteLimit) {
      EXPECT_TRUE(chip.fourByte.native || chip.fourByte.mode || chip.fourByte.bankWrite != 0);
    } else {
      EXPECT_FALSE(chip.fourByte.native || chip.fourByte.mode || chip.fourByte.bankWrite != 0);
    }
    // Some way to erase: a command for the whole chip, or addressed ones.
    EXPECT_NE(chip.erase[0].opcode, 0) << "no erase command";
    for (const EraseCommand& erase : chip.erase) {
      if (erase.opcode == 0 || erase.size == 0) continue;
      EXPECT_TRUE(std::has_single_bit(erase.size));
      EXPECT_LE(erase.size, chip.size);
      if (erase.opcode4 != 0) {
        EXPECT_GT(chip.size, spi25::kThreeByteLimit) << "a 4-byte erase below 16 MiB";
      }
    }
    for (const BusyTime& t : {chip.timings->pageProgram, chip.timings->sectorErase,
                              chip.timings->blockErase32, chip.timings->blockErase,
                              chip.timings->chipErase, chip.timings->statusWrite}) {
      EXPECT_GT(t.typicalUs, 0u);
      EXPECT_LE(t.typicalUs, t.maximumUs);
    }
    EXPECT_EQ(findChipByName(chip.name) != nullptr, true);
  }
  EXPECT_GT(chipTable().size(), 600u);
}

// ---- the facts the table once got wrong ----------------------------------------------------

bool hasErase(const ChipInfo& chip, std::uint8_t opcode, std::uint32_t size) {
  for (const EraseCommand& e : chip.erase) {
    if (e.opcode == opcode && e.size == size) return true;
  }
  return false;
}

TEST(ChipFacts, FourByteMethodsAreTheOnesThePartsTake) {
  // S25FL256S/512S: the native commands and the bank register (17h), no B7h.
  for (std::uint32_t id : {0x010219u, 0x010220u}) {
    const ChipInfo* s25 = findChip(id);
    ASSERT_NE(s25, nullptr);
    EXPECT_TRUE(s25->fourByte.native) << s25->name;
    EXPECT_FALSE(s25->fourByte.mode) << s25->name;
    EXPECT_EQ(s25->fourByte.bankWrite, spi25::kWriteBank) << s25->name;
    EXPECT_EQ(s25->fourByte.bankRead, spi25::kReadBank) << s25->name;
  }
  // N25Q256A and MT25QL512 enter the mode only after a write enable.
  for (std::uint32_t id : {0x20BA19u, 0x20BA20u}) {
    const ChipInfo* micron = findChip(id);
    ASSERT_NE(micron, nullptr);
    EXPECT_TRUE(micron->fourByte.mode) << micron->name;
    EXPECT_TRUE(micron->fourByte.modeNeedsWriteEnable) << micron->name;
  }
}

TEST(ChipFacts, ErasesAreEachPartsOwn) {
  // MT25QL512 and N25Q512A share an id: the usual row sends only what both
  // take; by name each part gets its own (C7h, or the die erase C4h).
  const ChipInfo* shared = findChip(0x20BA20);
  ASSERT_NE(shared, nullptr);
  EXPECT_FALSE(hasErase(*shared, 0xC7, 0));
  EXPECT_FALSE(hasErase(*shared, 0xC4, 32 * MiB));
  EXPECT_TRUE(hasErase(*shared, 0x20, 4 * KiB));
  EXPECT_TRUE(hasErase(*shared, 0xD8, 64 * KiB));
  const ChipInfo* n25q = findChipByName("N25Q512A");
  ASSERT_NE(n25q, nullptr);
  EXPECT_TRUE(n25q->namedOnly);
  EXPECT_TRUE(hasErase(*n25q, 0xC4, 32 * MiB));
  EXPECT_FALSE(hasErase(*n25q, 0xC7, 0));
  const ChipInfo* mt25 = findChipByName("MT25QL512");
  ASSERT_NE(mt25, nullptr);
  EXPECT_TRUE(hasErase(*mt25, 0xC7, 0));
  EXPECT_TRUE(hasErase(*mt25, 0x52, 32 * KiB));
  // EN25QH and N25Q have no 32 KiB erase; W25Q has; M25P128's D8h erases 256 KiB.
  EXPECT_FALSE(hasErase(*findChip(0x1C7018), 0x52, 32 * KiB));
  EXPECT_FALSE(hasErase(*findChip(0x20BA18), 0x52, 32 * KiB));
  EXPECT_TRUE(hasErase(*findChip(0xEF4018), 0x52, 32 * KiB));
  EXPECT_TRUE(hasErase(*findChip(0x202018), 0xD8, 256 * KiB));
  // 4-byte twins where the part has them.
  const ChipInfo* w512 = findChip(0xEF4020);
  ASSERT_NE(w512, nullptr);
  EXPECT_EQ(w512->erase[0].opcode, 0x20);
  EXPECT_EQ(w512->erase[0].opcode4, 0x21);
  // SST26VF: 4 KiB sectors everywhere, blocks of mixed sizes at both ends.
  const ChipInfo* sst26 = findChip(0xBF2643);
  ASSERT_NE(sst26, nullptr);
  EXPECT_TRUE(sst26->bootSectors);
  EXPECT_TRUE(hasErase(*sst26, 0x20, 4 * KiB));
  EXPECT_FALSE(hasErase(*sst26, 0xD8, 64 * KiB));
  EXPECT_EQ(sst26->protection->unlockOpcode, 0x98);
}

TEST(ChipFacts, ZbitAnswersBothIds) {
  const ChipInfo* a = findChip(0x5E4015);
  const ChipInfo* b = findChip(0x0E4015);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(a->name, "ZB25VQ16");
  EXPECT_STREQ(b->name, "ZB25VQ16");
  EXPECT_EQ(a->size, 2 * MiB);
  EXPECT_EQ(b->size, 2 * MiB);
}

TEST(ChipFacts, LowVoltagePartsAreMarked) {
  for (const char* name : {"W25Q128FW", "W25Q64JW", "MX25U6435F", "MX25U12835F", "GD25LQ128",
                           "GD25LQ64", "IS25WP128", "MT25QU512", "SST25WF080", "XM25QU128C"}) {
    const ChipInfo* chip = findChipByName(name);
    ASSERT_NE(chip, nullptr) << name;
    EXPECT_TRUE(isLowVoltage(chip->voltage)) << name << " " << chip->voltage.maxMv;
  }
  for (const char* name : {"W25Q128JV", "MX25L12835F", "GD25Q128", "IS25LP128", "MT25QL512"}) {
    const ChipInfo* chip = findChipByName(name);
    ASSERT_NE(chip, nullptr) << name;
    EXPECT_FALSE(isLowVoltage(chip->voltage)) << name;
  }
  // MX25R takes 1.65 to 3.6 V: either programmer.
  const ChipInfo* wide = findChipByName("MX25R6435F");
  ASSERT_NE(wide, nullptr);
  EXPECT_FALSE(isLowVoltage(wide->voltage));
  EXPECT_LE(wide->voltage.minMv, 1700);
}

TEST(ChipFacts, PartsTheReferencesAddAreKnown) {
  struct Part {
    std::uint32_t id;
    const char* name;
    std::uint64_t size;
  };
  for (Part p : {Part{0xC22011, "MX25L1006E", 128 * KiB}, Part{0xC22537, "MX25U6435F", 8 * MiB},
                 Part{0xC86018, "GD25LQ128", 16 * MiB}, Part{0xBF2643, "SST26VF064B", 8 * MiB},
                 Part{0x202013, "M25P40", 512 * KiB}, Part{0x1F8901, "AT25SF128A", 16 * MiB}}) {
    const ChipInfo* chip = findChip(p.id);
    ASSERT_NE(chip, nullptr) << p.name;
    EXPECT_TRUE(hasName(*chip, p.name)) << chip->name;
    EXPECT_EQ(chip->size, p.size) << p.name;
  }
}

// ---- lookups -----------------------------------------------------------------------------

TEST(ChipLookup, ByIdSizeNameAndIdBytes) {
  // W77Q16JW and W77Q32JW share an id: the size tells them apart.
  const ChipInfo* small = findChip(0xEF8A16, 2 * MiB);
  const ChipInfo* large = findChip(0xEF8A16, 4 * MiB);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(hasName(*small, "W77Q16JW"));
  EXPECT_TRUE(hasName(*large, "W77Q32JW"));
  EXPECT_EQ(findChip(0xEF8A16, 8 * MiB), nullptr);
  EXPECT_EQ(findChip(0xEF4018, 0), nullptr);
  // Every row of the id, usual first.
  std::span<const ChipInfo> mx = chipsWithId(0xC22018);
  ASSERT_GT(mx.size(), 1u);
  EXPECT_STREQ(mx[0].name, "MX25L12835F");
  EXPECT_FALSE(mx[0].namedOnly);
  for (std::size_t i = 1; i < mx.size(); ++i) EXPECT_TRUE(mx[i].namedOnly) << mx[i].name;
  EXPECT_TRUE(chipsWithId(0x123456).empty());
  // Names: any case, aliases too; a part's own row before the usual one.
  const ChipInfo* byAlias = findChipByName("w25q128fv");
  ASSERT_NE(byAlias, nullptr);
  EXPECT_EQ(byAlias->jedecId, 0xEF4018u);
  const ChipInfo* exact = findChipByName("MX25L12845E");
  ASSERT_NE(exact, nullptr);
  EXPECT_TRUE(exact->namedOnly);
  EXPECT_EQ(exact->protection, &kBp4Layout);
  EXPECT_EQ(findChipByName("NO-SUCH-PART"), nullptr);
  EXPECT_EQ(findChipByName(""), nullptr);
  // Id bytes: three, or AMIC's after a 7Fh continuation byte.
  const std::uint8_t winbond[] = {0xEF, 0x40, 0x18};
  EXPECT_EQ(findChipByIdBytes(winbond, 3), findChip(0xEF4018));
  const std::uint8_t amic[] = {0x7F, 0x37, 0x20, 0x15};
  const ChipInfo* a25l16 = findChipByIdBytes(amic, 4);
  ASSERT_NE(a25l16, nullptr);
  EXPECT_EQ(a25l16->idContinuation, 1);
  EXPECT_EQ(a25l16->size, 2 * MiB);
  EXPECT_EQ(findChipByIdBytes(amic, 3), nullptr);  // the fourth byte is missing
  // PMC's 7F 9D xx is a three-byte id of its own.
  const std::uint8_t pmc[] = {0x7F, 0x9D, 0x46};
  const ChipInfo* pm25 = findChipByIdBytes(pmc, 3);
  ASSERT_NE(pm25, nullptr);
  EXPECT_EQ(pm25->size, 4 * MiB);
  EXPECT_EQ(findChipByIdBytes(nullptr, 3), nullptr);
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
  EXPECT_EQ(w25q64->timings->blockErase32.typicalUs, 120'000u);
  EXPECT_EQ(w25q64->timings->blockErase32.maximumUs, 1'600'000u);
  EXPECT_EQ(w25q64->timings->chipErase.typicalUs, 20'000'000u);
  EXPECT_EQ(w25q64->timings->statusWrite.typicalUs, 10'000u);
  EXPECT_NE(std::string(w25q64->timings->source).find("W25Q64JV"), std::string::npos);
  EXPECT_EQ(kDefaultTimings.chipErase.maximumUs, w25q64->timings->chipErase.maximumUs);
  const ChipInfo* sst = findChip(0xBF2541);
  ASSERT_NE(sst, nullptr);
  EXPECT_EQ(sst->timings->chipErase.maximumUs, 50'000u);
  // A part without figures of its own says so, scaled to its size.
  const ChipInfo* zbit = findChip(0x5E4017);
  const ChipInfo* zbit128 = findChip(0x5E4018);
  ASSERT_NE(zbit, nullptr);
  ASSERT_NE(zbit128, nullptr);
  EXPECT_NE(std::string(zbit->timings->source).find("not checked"), std::string::npos);
  EXPECT_EQ(zbit128->timings->chipErase.typicalUs, 2 * zbit->timings->chipErase.typicalUs);
}

struct EraseTimeCase {
  const char* what;
  std::uint32_t jedec;
  std::uint64_t size;  // 0: the whole chip
  std::uint32_t typicalUs;
  std::uint32_t maximumUs;
};

class EraseTimes : public ::testing::TestWithParam<EraseTimeCase> {};

// Each erase size by its own datasheet figure; a die by its share of the
// chip erase.
TEST_P(EraseTimes, AreTheDatasheetsForEachSize) {
  const EraseTimeCase& c = GetParam();
  const ChipInfo* chip = findChip(c.jedec);
  ASSERT_NE(chip, nullptr);
  const BusyTime time = eraseTime(*chip, c.size);
  EXPECT_EQ(time.typicalUs, c.typicalUs);
  EXPECT_EQ(time.maximumUs, c.maximumUs);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, EraseTimes,
    ::testing::Values(EraseTimeCase{"W25Q64JVSector", 0xEF4017, 4 * KiB, 45'000, 400'000},
                      EraseTimeCase{"W25Q64JVBlock32", 0xEF4017, 32 * KiB, 120'000, 1'600'000},
                      EraseTimeCase{"W25Q64JVBlock64", 0xEF4017, 64 * KiB, 150'000, 2'000'000},
                      EraseTimeCase{"W25Q64JVWhole", 0xEF4017, 0, 20'000'000, 100'000'000},
                      EraseTimeCase{"W25Q64JVHalf", 0xEF4017, 4 * MiB, 10'000'000, 50'000'000},
                      // SST's sector and both block erases take the same time.
                      EraseTimeCase{"SST25VF016BBlock32", 0xBF2541, 32 * KiB, 18'000, 25'000},
                      // A part without figures of its own: the W25Q64JV's.
                      EraseTimeCase{"AssumedBlock32", 0x5E4017, 32 * KiB, 120'000, 1'600'000}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- SFDP ---------------------------------------------------------------------------------

struct ReadBack {
  SfdpFacts facts;
  std::vector<SfdpParameterHeader> headers;
  std::optional<SfdpFourByteFacts> fourByte;
};

ReadBack readBack(const ChipInfo& chip) {
  std::vector<std::uint8_t> sfdp = buildSfdp(chip);
  ReadBack r;
  auto header = parseSfdpHeader(sfdp.data(), kSfdpHeaderBytes);
  EXPECT_TRUE(header);
  if (!header) return r;
  EXPECT_LE(header->tableAddress + header->tableDwords * 4, sfdp.size());
  auto facts = parseSfdpTable(sfdp.data() + header->tableAddress, header->tableDwords * 4);
  EXPECT_TRUE(facts);
  if (facts) r.facts = *facts;
  std::size_t headersBytes = sfdpHeadersBytes(sfdp.data(), sfdp.size());
  EXPECT_LE(headersBytes, sfdp.size());
  r.headers = parseSfdpParameterHeaders(sfdp.data(), headersBytes);
  for (const SfdpParameterHeader& h : r.headers) {
    if (h.id != kSfdpFourByteTable) continue;
    EXPECT_LE(h.address + h.dwords * 4, sfdp.size());
    r.fourByte = parseSfdpFourByteTable(sfdp.data() + h.address, h.dwords * 4);
  }
  return r;
}

class SfdpOfParts : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SfdpOfParts, WhatThePartAnswersTheHostReadsBack) {
  const ChipInfo* chip = findChip(GetParam());
  ASSERT_NE(chip, nullptr);
  ReadBack r = readBack(*chip);
  EXPECT_EQ(r.facts.size, chip->size);
  EXPECT_EQ(r.facts.pageSize, chip->pageSize);
  bool sector = false;
  for (const EraseCommand& e : chip->erase) sector = sector || (e.opcode == 0x20 && e.size == 4 * KiB);
  EXPECT_EQ(r.facts.sectorEraseOpcode, sector ? spi25::kSectorErase : 0);
  EXPECT_EQ(r.facts.fourByteAddresses, chip->size > spi25::kThreeByteLimit);
  EXPECT_EQ(r.facts.enterWithB7 || r.facts.enterWithWriteEnableB7, chip->fourByte.mode);
  EXPECT_EQ(r.facts.enterWithWriteEnableB7, chip->fourByte.mode && chip->fourByte.modeNeedsWriteEnable);
  // The erase types are the part's own addressed commands, smallest first.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> want;
  for (const EraseCommand& e : chip->erase) {
    if (e.opcode != 0 && e.size != 0) want.push_back({e.size, e.opcode});
  }
  std::vector<std::pair<std::uint32_t, std::uint8_t>> got;
  for (const SfdpEraseType& t : r.facts.eraseTypes) {
    if (t.size != 0) got.push_back({t.size, t.opcode});
  }
  EXPECT_EQ(got, want);
  // A part with native 4-byte commands says so in a table of its own.
  EXPECT_EQ(r.fourByte.has_value(), chip->fourByte.native && chip->size > spi25::kThreeByteLimit);
  EXPECT_EQ(r.facts.dedicatedFourByteInstructions, r.fourByte.has_value());
  if (r.fourByte) {
    EXPECT_TRUE(r.fourByte->read13);
    EXPECT_TRUE(r.fourByte->program12);
    for (std::size_t type = 0; type < 4; ++type) {
      const SfdpEraseType& t = r.facts.eraseTypes[type];
      if (t.size == 0) continue;
      std::uint8_t twin = 0;
      for (const EraseCommand& e : chip->erase) {
        if (e.opcode == t.opcode && e.size == t.size) twin = e.opcode4;
      }
      EXPECT_EQ(r.fourByte->eraseSupported[type], twin != 0) << type;
      if (twin != 0) {
        EXPECT_EQ(r.fourByte->eraseOpcodes[type], twin) << type;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, SfdpOfParts,
                         ::testing::Values(0xEF4015, 0xEF4018, 0xEF4019, 0xC22019, 0xEF4021,
                                           0x1C7018, 0x20BA18, 0x014015, 0x20BA19, 0x010219));

TEST(Sfdp, TheSimulatedBasicTableClaimsNoReadsThePartCannotDo) {
  ReadBack r = readBack(*findChip(0xEF4018));
  std::vector<std::uint8_t> sfdp = buildSfdp(*findChip(0xEF4018));
  std::uint32_t first = sfdp[0x30] | sfdp[0x31] << 8 | sfdp[0x32] << 16 | std::uint32_t{sfdp[0x33]} << 24;
  EXPECT_EQ(first & (1u << 16), 0u);  // 1-1-2
  EXPECT_EQ(first & (1u << 20), 0u);  // 1-2-2
  EXPECT_EQ(first & (1u << 21), 0u);  // 1-4-4
  EXPECT_EQ(first & (1u << 22), 0u);  // 1-1-4
  std::uint32_t fifth = sfdp[0x40] | sfdp[0x41] << 8 | sfdp[0x42] << 16 | std::uint32_t{sfdp[0x43]} << 24;
  EXPECT_EQ(fifth & 0x11u, 0u);  // 2-2-2, 4-4-4
  // EN25QH128 has no 32 KiB erase, so it names none.
  ReadBack en = readBack(*findChip(0x1C7018));
  for (const SfdpEraseType& t : en.facts.eraseTypes) EXPECT_NE(t.size, 32 * KiB);
}

TEST(Sfdp, ErasesAndFourByteTablesOfARealLayoutAreDecoded) {
  // A basic table's DWORDs 8-9 and 16, and a 4-byte table, as a 256 Mbit part
  // with 4 KiB, 32 KiB and 64 KiB erases answers them.
  std::vector<std::uint8_t> table(64, 0xFF);
  auto put = [&](std::size_t dword, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) table[4 * dword + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, 0xFFF320E5);
  put(1, 0x0FFFFFFF);  // 256 Mbit
  put(7, 0x520F200C);  // 4 KiB 20h, 32 KiB 52h
  put(8, 0xFF00D810);  // 64 KiB D8h, type 4 absent
  put(15, 0xA3C08000 | (0x20u | 0x01u) << 24);
  auto facts = parseSfdpTable(table.data(), table.size());
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->size, 32 * MiB);
  EXPECT_EQ(facts->eraseTypes[0].size, 4 * KiB);
  EXPECT_EQ(facts->eraseTypes[0].opcode, 0x20);
  EXPECT_EQ(facts->eraseTypes[1].size, 32 * KiB);
  EXPECT_EQ(facts->eraseTypes[1].opcode, 0x52);
  EXPECT_EQ(facts->eraseTypes[2].size, 64 * KiB);
  EXPECT_EQ(facts->eraseTypes[2].opcode, 0xD8);
  EXPECT_EQ(facts->eraseTypes[3].size, 0u);
  EXPECT_TRUE(facts->enterWithB7);
  EXPECT_TRUE(facts->dedicatedFourByteInstructions);
  // Too short a table leaves the erase types unknown, not wrong.
  auto shortTable = parseSfdpTable(table.data(), 8 * 4);
  ASSERT_TRUE(shortTable);
  EXPECT_EQ(shortTable->eraseTypes[0].size, 0u);

  const std::uint8_t fourByte[8] = {0xFB, 0x0E, 0x00, 0x00, 0x21, 0x5C, 0xDC, 0xFF};
  auto four = parseSfdpFourByteTable(fourByte, sizeof fourByte);
  ASSERT_TRUE(four);
  EXPECT_TRUE(four->read13);
  EXPECT_TRUE(four->fastRead0C);
  EXPECT_TRUE(four->program12);
  EXPECT_TRUE(four->eraseSupported[0]);
  EXPECT_TRUE(four->eraseSupported[2]);
  EXPECT_FALSE(four->eraseSupported[3]);
  EXPECT_EQ(four->eraseOpcodes[0], 0x21);
  EXPECT_EQ(four->eraseOpcodes[2], 0xDC);
  EXPECT_FALSE(parseSfdpFourByteTable(fourByte, 7));
}

TEST(Sfdp, WithoutItsSignatureOrASaneSizeTellsNothing) {
  std::vector<std::uint8_t> sfdp = buildSfdp(*findChip(0xEF4018));
  std::vector<std::uint8_t> floating(sfdp.size(), 0xFF);
  EXPECT_FALSE(parseSfdpHeader(floating.data(), kSfdpHeaderBytes));
  EXPECT_EQ(sfdpHeadersBytes(floating.data(), floating.size()), 0u);
  EXPECT_TRUE(parseSfdpParameterHeaders(floating.data(), floating.size()).empty());
  EXPECT_FALSE(parseSfdpHeader(sfdp.data(), 8));
  std::vector<std::uint8_t> table(sfdp.begin() + 0x30, sfdp.begin() + 0x70);
  table[4] = table[5] = table[6] = table[7] = 0xFF;  // 2^(2^31 - 1) bits
  EXPECT_FALSE(parseSfdpTable(table.data(), table.size()));
  table[4] = table[5] = table[6] = table[7] = 0x00;  // one bit
  EXPECT_FALSE(parseSfdpTable(table.data(), table.size()));
  EXPECT_FALSE(parseSfdpTable(table.data(), 4));
  // A header count past the bytes read lists only the headers there are.
  std::vector<std::uint8_t> header(sfdp.begin(), sfdp.begin() + 16);
  header[6] = 0xFF;
  EXPECT_EQ(sfdpHeadersBytes(header.data(), header.size()), 8u + 8u * 256u);
  EXPECT_EQ(parseSfdpParameterHeaders(header.data(), header.size()).size(), 1u);
}

}  // namespace
}  // namespace brevix::chips
