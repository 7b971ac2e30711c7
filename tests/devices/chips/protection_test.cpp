// The status layouts: the protected ranges the datasheets give, the cases
// the table once got wrong, and every combination of protection bits of
// every part flashrom decodes, against flashrom's decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "devices/chips/chip_table.h"
#include "devices/chips/protection.h"
#include "tests/devices/chips/fact_file.h"

namespace brevix::chips {
namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * 1024;

struct ProtectCase {
  const char* what;
  const char* part;  // the part whose layout and size
  std::uint32_t status;
  std::uint64_t begin;
  std::uint64_t end;
};

class ProtectedRanges : public ::testing::TestWithParam<ProtectCase> {};

TEST_P(ProtectedRanges, AreTheDatasheetsOnes) {
  const ProtectCase& c = GetParam();
  const ChipInfo* chip = findChipByName(c.part);
  ASSERT_NE(chip, nullptr);
  const ProtectionLayout& layout = *chip->protection;
  ByteRange range = protectedRange(layout, c.status, chip->size);
  if (c.begin == c.end) {
    EXPECT_TRUE(range.empty()) << range.begin << ".." << range.end;
  } else {
    EXPECT_EQ(range.begin, c.begin) << chip->name;
    EXPECT_EQ(range.end, c.end) << chip->name;
  }
  // Clearing leaves nothing protected and every other bit as it was.
  std::uint32_t cleared = withoutProtection(layout, c.status);
  EXPECT_TRUE(protectedRange(layout, cleared, chip->size).empty());
  EXPECT_EQ(cleared | protectionBits(layout), c.status | protectionBits(layout));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProtectedRanges,
    ::testing::Values(
        // W25Q64JV: BP0 is the upper 1/64 (128 KiB); all three bits the whole chip.
        ProtectCase{"W25Q64_BP0", "W25Q64JV", 0x04, 8 * MiB - 128 * KiB, 8 * MiB},
        ProtectCase{"W25Q64_BP2BP1", "W25Q64JV", 0x18, 4 * MiB, 8 * MiB},
        ProtectCase{"W25Q64_All", "W25Q64JV", 0x1C, 0, 8 * MiB},
        ProtectCase{"W25Q64_TB", "W25Q64JV", 0x24, 0, 128 * KiB},
        ProtectCase{"W25Q64_SEC_4K", "W25Q64JV", 0x44, 8 * MiB - 4 * KiB, 8 * MiB},
        ProtectCase{"W25Q64_SEC_TB_32K", "W25Q64JV", 0x74, 0, 32 * KiB},
        // CMP (SR2 bit 6) protects all but the portion.
        ProtectCase{"W25Q64_CMP_BP0", "W25Q64JV", 0x4004, 0, 8 * MiB - 128 * KiB},
        ProtectCase{"W25Q64_CMP_None", "W25Q64JV", 0x4000, 0, 8 * MiB},
        ProtectCase{"W25Q64_CMP_All", "W25Q64JV", 0x401C, 0, 0},
        // Small W25Q: the first portion stays 64 KiB.
        ProtectCase{"W25Q16_BP0", "W25Q16JV", 0x04, 2 * MiB - 64 * KiB, 2 * MiB},
        // W25Q256JV: four BP bits, 64 KiB doubling, TB at bit 6.
        ProtectCase{"W25Q256_BP1", "W25Q256JV", 0x08, 32 * MiB - 128 * KiB, 32 * MiB},
        ProtectCase{"W25Q256_TB_BP0", "W25Q256JV", 0x44, 0, 64 * KiB},
        ProtectCase{"W25Q256_Ten", "W25Q256JV", 0x28, 0, 32 * MiB},
        // MX25L12835F: BP3..BP0 = 1000 is 128 blocks, the upper half; TB, a
        // one-time bit of the configuration register (bit 3, word bit 11),
        // moves the range to the bottom.
        ProtectCase{"MX25L128_Eight", "MX25L12835F", 0x20, 8 * MiB, 16 * MiB},
        ProtectCase{"MX25L128_QEOnly", "MX25L12835F", 0x40, 0, 0},
        ProtectCase{"MX25L128_TB_BP0", "MX25L12835F", 0x0804, 0, 64 * KiB},
        ProtectCase{"MX25L256_TB_BP1", "MX25L25645G", 0x0808, 0, 128 * KiB},
        // S25FL128S: TBPROT, CR1 bit 5 (word bit 13); three BP bits from a 64th.
        ProtectCase{"S25FL128S_BP0", "S25FL128S", 0x04, 16 * MiB - 256 * KiB, 16 * MiB},
        ProtectCase{"S25FL128S_TBPROT_BP0", "S25FL128S", 0x2004, 0, 256 * KiB},
        // Three BP bits start at the chip's 64th, not 64 KiB: M25P64 128 KiB, M25P128 256 KiB.
        ProtectCase{"M25P64_BP0", "M25P64", 0x04, 8 * MiB - 128 * KiB, 8 * MiB},
        ProtectCase{"M25P64_BP2BP0", "M25P64", 0x14, 6 * MiB, 8 * MiB},
        ProtectCase{"M25P128_BP0", "M25P128", 0x04, 16 * MiB - 256 * KiB, 16 * MiB},
        // EN25QH32: bit 5 is TB, not BP3.
        ProtectCase{"EN25QH32_TB_BP0", "EN25QH32", 0x24, 0, 64 * KiB},
        ProtectCase{"EN25QH32_TB", "EN25QH32", 0x20, 0, 0},
        // MX25L3206E: bit 5 inverts the BP field and the range.
        ProtectCase{"MX25L3206E_Inverted_None", "MX25L3206E", 0x20, 0, 0},
        ProtectCase{"MX25L3206E_Inverted_BP0", "MX25L3206E", 0x24, 0, 2 * MiB},
        ProtectCase{"MX25L3206E_Inverted_All", "MX25L3206E", 0x3C, 0, 4 * MiB},
        // W25X10: BP0 and BP1 only (BP2 is kept but decides nothing).
        ProtectCase{"W25X10_BP0", "W25X10", 0x04, 64 * KiB, 128 * KiB},
        ProtectCase{"W25X10_BP1", "W25X10", 0x08, 0, 128 * KiB},
        ProtectCase{"W25X10_BP2", "W25X10", 0x10, 0, 0},
        ProtectCase{"W25X10_TB_BP0", "W25X10", 0x24, 0, 64 * KiB},
        // N25Q032A: BP0-BP2 and TB; N25Q128A: BP3 at bit 6.
        ProtectCase{"N25Q032_Bit6", "N25Q032A", 0x40, 0, 0},
        ProtectCase{"N25Q032_TB_BP0", "N25Q032A", 0x24, 0, 64 * KiB},
        ProtectCase{"N25Q128_BP3", "N25Q128A", 0x40, 8 * MiB, 16 * MiB},
        ProtectCase{"N25Q128_TB_BP0", "N25Q128A", 0x24, 0, 64 * KiB},
        // SST25VF016B at power-on: BP0..BP2 set, the whole chip.
        ProtectCase{"SST25VF016B_PowerOn", "SST25VF016B", 0x1C, 0, 2 * MiB},
        ProtectCase{"SST25VF016B_BP0", "SST25VF016B", 0x04, 2 * MiB - 64 * KiB, 2 * MiB},
        // SST25VF032B: BP3 counts; 0111 is the upper half, 1000 and up the whole chip.
        ProtectCase{"SST25VF032B_Half", "SST25VF032B", 0x1C, 0, 4 * MiB},
        ProtectCase{"SST25VF032B_BP3", "SST25VF032B", 0x20, 0, 4 * MiB},
        // AT25DF041A: any SWP bit reads as protected, the sectors being unknown.
        ProtectCase{"AT25DF041A_Some", "AT25DF041A", 0x04, 0, 512 * KiB},
        ProtectCase{"AT25DF041A_None", "AT25DF041A", 0x80, 0, 0},
        // EN25QH64: the portion doubles from 64 KiB however large the chip.
        ProtectCase{"EN25QH64_BP0", "EN25QH64", 0x04, 8 * MiB - 64 * KiB, 8 * MiB},
        // FM25W128: below 3 nothing, 3 a sixteenth.
        ProtectCase{"FM25W128_Two", "FM25W128", 0x08, 0, 0},
        ProtectCase{"FM25W128_Three", "FM25W128", 0x0C, 15 * MiB, 16 * MiB},
        // MX25L6436E: twice the usual portion.
        ProtectCase{"MX25L6436E_BP0", "MX25L6436E", 0x04, 8 * MiB - 128 * KiB, 8 * MiB}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(StatusLayouts, NameTheirBits) {
  EXPECT_STREQ(kW25qLayout.bitNames[2], "BP0");
  EXPECT_STREQ(kW25qLayout.bitNames[6], "SEC");
  EXPECT_STREQ(kW25qLayout.bitNames[14], "CMP");
  EXPECT_STREQ(kW25qLayout.bitNames[9], "QE");
  EXPECT_STREQ(kSstLayout.bitNames[7], "BPL");
  EXPECT_STREQ(kMacronixLayout.bitNames[6], "QE");
  EXPECT_STREQ(kMacronixLayout.bitNames[11], "TB");
  EXPECT_STREQ(kSpansionLayout.bitNames[13], "TBPROT");
  EXPECT_STREQ(kW25xLayout.bitNames[7], "SRP");
}

TEST(StatusLayouts, OneTimeBitsAreReadButNeverWritten) {
  // Macronix TB and Spansion TBPROT decide the range; a status write leaves them.
  EXPECT_EQ(kMacronixLayout.readOpcodes[1], 0x15);
  EXPECT_EQ(kMacronixLayout.writable & (1u << kMacronixLayout.tb), 0u);
  EXPECT_EQ(kMacronixLayout.write, StatusWrite::FirstRegister);
  EXPECT_EQ(kSpansionLayout.readOpcodes[1], 0x35);
  EXPECT_EQ(kSpansionLayout.writable & (1u << kSpansionLayout.tb), 0u);
  EXPECT_EQ(kSpansionLayout.write, StatusWrite::FirstRegister);
  // SST26 locks every block at power-on and is unlocked with 98h.
  EXPECT_TRUE(kSst26Layout.lockedAtPowerOn);
  EXPECT_EQ(kSst26Layout.unlockOpcode, 0x98);
}

// ---- against flashrom's decoding --------------------------------------------------------

bool bitSet(std::uint32_t status, int bit) { return bit >= 0 && ((status >> bit) & 1u) != 0; }

// flashrom's range decoding as its chip list describes it: the BP value is
// a power-of-two multiple of a base unit, a 4 KiB sector with SEC, else a
// 64 KiB block grown (on large chips) so that the largest multiple below
// "all" reaches half the chip; TB puts the range at the bottom, CMP takes
// the rest; bit-cmp also inverts the value, 2x doubles it, bp3-1/16 starts
// at three.
ByteRange flashromRange(const facts::DecodedBits& d, std::uint32_t status, std::uint64_t chip) {
  const bool cmp = bitSet(status, d.cmp);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < d.bp.size(); ++i) value |= std::uint64_t{bitSet(status, d.bp[i])} << i;
  const std::uint64_t all = (std::uint64_t{1} << d.bp.size()) - 1;
  int offset = 1;
  std::uint64_t least = 1;
  bool fixed = d.rule == "spi25-64k";
  bool sectors = d.rule != "bp3-1/16";
  if (d.rule == "spi25-2x") offset = 0;
  if (d.rule == "bp3-1/16") {
    offset = 3;
    least = 3;
  }
  if (cmp && d.rule == "bit-cmp") value ^= all;
  std::uint64_t length = 0;
  if (value < least) {
    length = 0;
  } else if (value == all) {
    length = chip;
  } else {
    std::uint64_t coefficient = std::uint64_t{1} << (value - offset);
    std::uint64_t largest = std::uint64_t{1} << (all - offset - 1);
    if (sectors && bitSet(status, d.sec)) {
      length = std::min<std::uint64_t>(4 * KiB * coefficient, 32 * KiB);
    } else {
      std::uint64_t block = fixed ? 64 * KiB : std::max<std::uint64_t>(chip / 2 / largest, 64 * KiB);
      length = std::min(block * coefficient, chip);
    }
  }
  bool top = d.tb < 0 || !bitSet(status, d.tb);
  if (cmp) {
    length = chip - length;
    top = !top;
  }
  std::uint64_t start = top && length > 0 ? chip - length : 0;
  return {start, start + length};
}

std::vector<int> bitsOf(const facts::DecodedBits& d) {
  std::vector<int> bits = d.bp;
  for (int b : {d.tb, d.sec, d.cmp}) {
    if (b >= 0) bits.push_back(b);
  }
  return bits;
}

struct Agreement {
  int parts = 0;
  long agree = 0;
  long total = 0;
};

std::map<std::string, Agreement> agreementByLayout() {
  std::map<std::string, Agreement> table;
  for (const facts::Fact& fact : facts::loadFacts()) {
    if (!fact.inScope() || !fact.decoded) continue;
    const ChipInfo* row = facts::rowOf(fact);
    if (row == nullptr) continue;
    Agreement& a = table[row->protection->name];
    ++a.parts;
    const std::vector<int> bits = bitsOf(*fact.decoded);
    for (std::uint32_t combo = 0; combo < (1u << bits.size()); ++combo) {
      std::uint32_t status = 0;
      for (std::size_t i = 0; i < bits.size(); ++i) {
        if (combo & (1u << i)) status |= 1u << bits[i];
      }
      ByteRange ours = protectedRange(*row->protection, status, row->size);
      ByteRange theirs = flashromRange(*fact.decoded, status, row->size);
      bool same = (ours.empty() && theirs.empty()) ||
                  (ours.begin == theirs.begin && ours.end == theirs.end);
      ++a.total;
      if (same) {
        ++a.agree;
      } else if (a.total - a.agree <= 3) {
        ADD_FAILURE() << fact.where() << " status " << std::hex << status << ": ours " << ours.begin
                      << ".." << ours.end << ", flashrom " << theirs.begin << ".." << theirs.end;
      }
    }
  }
  return table;
}

TEST(FlashromDecoding, EveryLayoutAgreesOnEveryBitCombination) {
  // Parts flashrom decodes, and the bit combinations of all of them, by layout.
  const std::map<std::string, Agreement> expected = {
      {"BP0-BP2, TB", {4, 64, 64}},
      {"BP0-BP3", {4, 64, 64}},
      {"BP0-BP3, TB", {2, 64, 64}},
      {"BP0-BP3, TB (01h, 31h, 11h)", {3, 96, 96}},
      {"BP0-BP3, TB (31h for SR2)", {2, 64, 64}},
      {"BP0-BP3, TB, CMP", {4, 256, 256}},
      {"EN25QH64", {1, 16, 16}},
      {"FM25W128", {1, 64, 64}},
      {"GD25B512MF", {1, 64, 64}},
      {"GD25F64F", {1, 64, 64}},
      {"MX25L", {15, 480, 480}},
      {"MX25L (inverting bit 5)", {3, 48, 48}},
      {"MX25L6436E", {1, 16, 16}},
      {"N25Q", {3, 96, 96}},
      {"W25Q", {20, 1280, 1280}},
      {"W25Q (01h three bytes)", {1, 64, 64}},
      {"W25Q (01h two bytes)", {4, 256, 256}},
      {"W25Q (31h for SR2)", {9, 576, 576}},
      {"W25Q256", {9, 576, 576}},
      {"W25X", {5, 80, 80}},
      {"W25X05", {1, 4, 4}},
      {"W25X10", {2, 16, 16}},
  };
  std::map<std::string, Agreement> table = agreementByLayout();
  std::printf("%-28s %5s %10s\n", "layout", "parts", "agree");
  for (const auto& [name, a] : table) {
    std::printf("%-28s %5d %5ld/%-5ld\n", name.c_str(), a.parts, a.agree, a.total);
  }
  ASSERT_EQ(table.size(), expected.size());
  for (const auto& [name, a] : expected) {
    ASSERT_TRUE(table.count(name)) << name;
    EXPECT_EQ(table[name].parts, a.parts) << name;
    EXPECT_EQ(table[name].total, a.total) << name;
    EXPECT_EQ(table[name].agree, a.agree) << name;
  }
}

}  // namespace
}  // namespace brevix::chips
