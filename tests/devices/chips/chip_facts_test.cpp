// Every row of the chip table against what the public references say
// (chip_facts.txt): ids, names, sizes, page sizes, voltages, erase commands,
// 4-byte methods and protection bits; and how many of the references' ids
// the table knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "tests/devices/chips/fact_file.h"

namespace brevix::chips::facts {
namespace {

const std::vector<Fact>& allFacts() {
  static const std::vector<Fact> facts = loadFacts();
  return facts;
}

// The in-scope facts of one source a row must hold for: those of its own
// parts; for the usual row of an id, those of every part behind the id and
// size, since the id alone cannot tell them apart.
std::map<const ChipInfo*, std::vector<const Fact*>> bySource(const std::string& source) {
  std::map<const ChipInfo*, std::vector<const Fact*>> rows;
  for (const Fact& fact : allFacts()) {
    if (!fact.inScope() || fact.source != source) continue;
    const ChipInfo* row = rowOf(fact);
    if (row == nullptr) continue;
    rows[row].push_back(&fact);
    if (row->namedOnly) {
      if (const ChipInfo* usual = findChip(fact.id, fact.size); usual != nullptr) {
        if (usual->idContinuation == fact.continuation) rows[usual].push_back(&fact);
      }
    }
  }
  return rows;
}

std::pair<int, int> millivolts(const std::string& range) {
  int low = 0;
  int high = 0;
  if (std::sscanf(range.c_str(), "%d-%d", &low, &high) != 2) return {0, 0};
  return {low, high};
}

std::set<std::string> setOf(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

std::vector<std::string> methodsOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t plus = text.find('+', at);
    out.push_back(text.substr(at, plus - at));
    if (plus == std::string::npos) break;
    at = plus + 1;
  }
  return out;
}

TEST(FactFile, EveryPartListedIsARowOfItsIdNameAndSize) {
  ASSERT_GT(allFacts().size(), 1000u);
  for (const Fact& fact : allFacts()) {
    if (!fact.inScope()) continue;
    const ChipInfo* row = rowOf(fact);
    ASSERT_NE(row, nullptr) << fact.where() << ": no row of that id with one of its names";
    EXPECT_EQ(row->size, fact.size) << fact.where() << ": " << row->name;
  }
}

TEST(FactFile, WhatIsLeftOutStaysOutOfTheTable) {
  for (const Fact& fact : allFacts()) {
    if (fact.inScope()) continue;
    EXPECT_EQ(rowOf(fact), nullptr) << fact.where() << " is left out: " << fact.notes.at("out");
  }
  // The flash layer's tests use these as chips no reference lists.
  EXPECT_EQ(findChip(0xD54018), nullptr);
  EXPECT_EQ(findChip(0xD54019), nullptr);
  for (const Fact& fact : allFacts()) {
    EXPECT_NE(fact.id & 0xFFFF00, 0xD54000u) << fact.where();
  }
}

TEST(FactFile, EveryRowIsNamedByAReference) {
  std::set<const ChipInfo*> named;
  for (const Fact& fact : allFacts()) {
    if (!fact.inScope()) continue;
    named.insert(rowOf(fact));
    // The usual row stands for every part of its id and size.
    named.insert(findChip(fact.id, fact.size));
  }
  for (const ChipInfo& row : chipTable()) {
    EXPECT_TRUE(named.count(&row)) << row.name << " " << std::hex << row.jedecId
                                   << ": no reference lists it";
  }
}

// Each name and alias of a row is a name a reference gives for its id.
TEST(FactFile, EveryNameOfARowIsAReferencesName) {
  std::map<std::pair<std::uint32_t, int>, std::set<std::string>> names;
  for (const Fact& fact : allFacts()) {
    if (!fact.inScope()) continue;
    for (std::string name : fact.names) {
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      names[{fact.id, fact.continuation}].insert(name);
    }
  }
  for (const ChipInfo& row : chipTable()) {
    const std::set<std::string>& listed = names[{row.jedecId, row.idContinuation}];
    std::string all = std::string(row.name) + " " + row.aliases;
    std::size_t at = 0;
    while (at < all.size()) {
      std::size_t space = all.find(' ', at);
      std::string name = all.substr(at, space - at);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      if (!name.empty()) {
        EXPECT_TRUE(listed.count(name)) << std::hex << row.jedecId << " " << name
                                        << ": no reference names it";
      }
      if (space == std::string::npos) break;
      at = space + 1;
    }
  }
}

TEST(FactFile, PageSizesAndVoltagesAreTheReferences) {
  for (const Fact& fact : allFacts()) {
    if (!fact.inScope()) continue;
    const ChipInfo* row = rowOf(fact);
    if (row == nullptr) continue;  // reported above
    if (fact.page) {
      EXPECT_EQ(row->pageSize, *fact.page) << fact.where();
    }
    if (fact.source == "imsprog" && fact.voltage == "1.8") {
      EXPECT_LE(row->voltage.minMv, 1800) << fact.where() << ": a 1.8 V part";
    } else if (fact.source == "imsprog" && fact.voltage == "3.3") {
      EXPECT_GE(row->voltage.maxMv, 3300) << fact.where() << ": a 3.3 V part";
    }
  }
  // A row's range is the one every flashrom entry behind it allows; where
  // a 1.8 V and a 3.3 V part share an id, the 1.8 V one.
  for (const auto& [row, list] : bySource("flashrom")) {
    std::vector<std::pair<int, int>> ranges;
    for (const Fact* fact : list) {
      auto range = millivolts(fact->voltage);
      if (range.first != 0) ranges.push_back(range);
    }
    if (ranges.empty()) continue;
    int low = 0;
    int high = 100000;
    for (auto [l, h] : ranges) {
      low = std::max(low, l);
      high = std::min(high, h);
    }
    if (low >= high) {
      std::tie(low, high) = *std::min_element(ranges.begin(), ranges.end(), [](auto a, auto b) {
        return std::tie(a.second, a.first) < std::tie(b.second, b.first);
      });
    }
    EXPECT_EQ(row->voltage.minMv, low) << row->name;
    EXPECT_EQ(row->voltage.maxMv, high) << row->name;
  }
}

TEST(FactFile, EraseCommandsAreTheOnesEveryPartBehindTheRowHas) {
  for (const auto& [row, list] : bySource("flashrom")) {
    std::optional<std::vector<EraseFact>> common;
    bool boot = false;
    for (const Fact* fact : list) {
      ASSERT_TRUE(fact->erase) << fact->where();
      boot = boot || fact->bootSectors;
      if (!common) {
        common = *fact->erase;
        continue;
      }
      std::vector<EraseFact> kept;
      for (EraseFact e : *common) {
        auto same = std::find_if(fact->erase->begin(), fact->erase->end(), [&](const EraseFact& o) {
          return o.opcode == e.opcode && o.size == e.size;
        });
        if (same == fact->erase->end()) continue;
        if (same->opcode4 != e.opcode4) e.opcode4 = 0;
        kept.push_back(e);
      }
      common = kept;
    }
    std::vector<EraseFact> ours;
    for (const EraseCommand& c : row->erase) {
      if (c.opcode != 0) ours.push_back({c.opcode, c.size, c.opcode4});
    }
    std::vector<EraseFact> want = *common;
    std::sort(want.begin(), want.end());
    std::vector<EraseFact> have = ours;
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, want) << row->name << " " << std::hex << row->jedecId;
    EXPECT_EQ(row->bootSectors, boot) << row->name;
    // Addressed commands smallest first, then the whole-chip ones.
    bool chip = false;
    std::uint32_t last = 0;
    for (const EraseFact& e : ours) {
      if (e.size == 0) chip = true;
      EXPECT_FALSE(chip && e.size != 0) << row->name << ": an addressed erase after a chip erase";
      if (e.size != 0) {
        EXPECT_GE(e.size, last) << row->name;
      }
      if (e.size != 0) last = e.size;
    }
  }
}

TEST(FactFile, FourByteMethodsAreOnesEveryPartBehindTheRowTakes) {
  for (const auto& [row, list] : bySource("flashrom")) {
    std::vector<std::set<std::string>> sets;
    for (const Fact* fact : list) sets.push_back(setOf(methodsOf(fact->fourByte)));
    auto all = [&](std::initializer_list<const char*> any) {
      return std::all_of(sets.begin(), sets.end(), [&](const std::set<std::string>& s) {
        return std::any_of(any.begin(), any.end(), [&](const char* m) { return s.count(m) > 0; });
      });
    };
    std::set<std::string> want;
    if (row->size <= std::uint64_t{1} << 24) {
      want = {"three"};
    } else {
      if (all({"native"})) want.insert("native");
      bool plain = all({"b7"});
      if (plain) want.insert("b7");
      else if (all({"b7", "wren-b7"})) want.insert("wren-b7");
      if (all({"ear-c5"})) want.insert("ear-c5");
      else if (all({"bank-17"})) want.insert("bank-17");
      if (want.empty()) want.insert("wren-b7");  // none named: the common way, marked assumed
    }
    EXPECT_EQ(setOf(fourByteMethods(*row)), want) << row->name;
  }
  for (const auto& [row, list] : bySource("linux")) {
    for (const Fact* fact : list) {
      if (fact->fourByte == "native" && row->size > std::uint64_t{1} << 24) {
        EXPECT_TRUE(row->fourByte.native) << fact->where();
      }
    }
  }
}

std::set<int> sr1ProtectionBits(const ProtectionLayout& layout) {
  std::set<int> bits;
  for (std::uint8_t b : layout.bp) {
    if (b != kNoBit && b < 8) bits.insert(b);
  }
  for (std::uint8_t b : {layout.tb, layout.sec, layout.cmp}) {
    if (b != kNoBit && b < 8) bits.insert(b);
  }
  return bits;
}

ProtectionRule ruleNamed(const std::string& rule) {
  if (rule == "spi25") return ProtectionRule::Scaled;
  if (rule == "spi25-64k") return ProtectionRule::Fixed64K;
  if (rule == "bit-cmp") return ProtectionRule::InvertingCmp;
  if (rule == "spi25-2x") return ProtectionRule::Doubled;
  if (rule == "bp3-1/16") return ProtectionRule::FromSixteenth;
  ADD_FAILURE() << "rule " << rule;
  return ProtectionRule::None;
}

int bitOrNone(std::uint8_t b) { return b == kNoBit ? -1 : b; }

TEST(FactFile, ProtectionBitsAreTheReferences) {
  int decoded = 0;
  int printed = 0;
  for (const Fact& fact : allFacts()) {
    if (!fact.inScope()) continue;
    const ChipInfo* row = rowOf(fact);
    if (row == nullptr) continue;
    const ProtectionLayout& layout = *row->protection;
    if (fact.decoded) {
      ++decoded;
      std::vector<int> bp;
      for (std::uint8_t b : layout.bp) {
        if (b != kNoBit) bp.push_back(b);
      }
      EXPECT_EQ(bp, fact.decoded->bp) << fact.where() << " " << layout.name;
      EXPECT_EQ(bitOrNone(layout.tb), fact.decoded->tb) << fact.where();
      EXPECT_EQ(bitOrNone(layout.sec), fact.decoded->sec) << fact.where();
      EXPECT_EQ(bitOrNone(layout.cmp), fact.decoded->cmp) << fact.where();
      EXPECT_EQ(layout.rule, ruleNamed(fact.decoded->rule)) << fact.where();
      EXPECT_FALSE(row->assumed & kAssumedLayout) << fact.where();
    } else if (fact.printedBits) {
      ++printed;
      std::set<int> want(fact.printedBits->begin(), fact.printedBits->end());
      EXPECT_EQ(sr1ProtectionBits(layout), want) << fact.where() << " " << layout.name;
    } else if (fact.linuxFlags) {
      std::set<std::string> flags = setOf(*fact.linuxFlags);
      EXPECT_EQ(layout.tb != kNoBit, flags.count("tb") > 0) << fact.where();
      EXPECT_EQ(layout.tb == 6, flags.count("tb6") > 0) << fact.where();
      EXPECT_EQ(blockProtectBits(layout) == 4, flags.count("bp4") > 0) << fact.where();
      EXPECT_EQ(layout.bp[3] == 6, flags.count("bp3b6") > 0) << fact.where();
    }
  }
  EXPECT_GT(decoded, 90);
  EXPECT_GT(printed, 200);
}

// How many of the references' ids the table knows with the size they list.
struct Coverage {
  std::set<std::pair<std::uint32_t, int>> listed;
  std::set<std::pair<std::uint32_t, int>> known;
  std::set<std::pair<std::uint32_t, int>> leftOut;
};

Coverage coverageOf(const std::string& source) {
  Coverage c;
  for (const Fact& fact : allFacts()) {
    if (!source.empty() && fact.source != source) continue;
    std::pair<std::uint32_t, int> id{fact.id, fact.continuation};
    bool keptUnknown = !fact.inScope() && fact.notes.at("out").rfind("kept_unknown", 0) == 0;
    if (!fact.inScope() && !keptUnknown) {
      c.leftOut.insert(id);
      continue;
    }
    c.listed.insert(id);
    // The size this reference lists, where the table follows another one.
    std::uint64_t size = fact.notes.count("listed") ? facts::sizeFromText(fact.notes.at("listed"))
                                                    : fact.size;
    for (const ChipInfo& row : chipsWithId(fact.id)) {
      if (row.idContinuation == fact.continuation && row.size == size) c.known.insert(id);
    }
  }
  for (const auto& id : c.listed) c.leftOut.erase(id);
  return c;
}

TEST(FactFile, AtLeast95PercentOfTheReferencesIdsAreKnownWithTheirSize) {
  for (const char* source : {"flashrom", "linux", "imsprog", ""}) {
    Coverage c = coverageOf(source);
    double share = c.listed.empty() ? 0 : 100.0 * static_cast<double>(c.known.size()) /
                                              static_cast<double>(c.listed.size());
    std::printf("%-9s ids in scope %zu, known with their size %zu (%.1f %%), not 25-series NOR %zu\n",
                *source ? source : "all", c.listed.size(), c.known.size(), share, c.leftOut.size());
    EXPECT_GE(share, 95.0) << (*source ? source : "all references");
    for (const auto& id : c.listed) {
      if (!c.known.count(id)) std::printf("  not known: %06X\n", id.first);
    }
  }
}

}  // namespace
}  // namespace brevix::chips::facts
