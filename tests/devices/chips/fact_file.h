// The reference facts of tests/devices/chips/chip_facts.txt, one a line,
// and the rows of the chip table they name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "devices/chips/chip_table.h"

namespace brevix::chips::facts {

struct EraseFact {
  std::uint8_t opcode = 0;
  std::uint32_t size = 0;  // 0: the whole chip
  std::uint8_t opcode4 = 0;
  bool operator<(const EraseFact& o) const {
    return std::tie(size, opcode, opcode4) < std::tie(o.size, o.opcode, o.opcode4);
  }
  bool operator==(const EraseFact& o) const = default;
};

// flashrom's decoded protection bits: status-word bit numbers and the rule.
struct DecodedBits {
  std::vector<int> bp;
  int tb = -1;
  int sec = -1;
  int cmp = -1;
  std::string rule;  // spi25, spi25-64k, bit-cmp, spi25-2x, bp3-1/16
};

struct Fact {
  int line = 0;
  std::string source;  // flashrom, linux, imsprog
  std::uint32_t id = 0;
  int continuation = 0;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> page;
  std::string voltage;  // "2700-3600", "3.3", "1.8" or "-"
  std::optional<std::vector<EraseFact>> erase;
  bool bootSectors = false;
  std::string fourByte;  // "-", "three", "none" or methods joined by '+'
  std::optional<DecodedBits> decoded;
  std::optional<std::vector<int>> printedBits;  // sr=
  std::optional<std::vector<std::string>> linuxFlags;
  std::vector<std::string> names;
  std::map<std::string, std::string> notes;
  bool inScope() const { return notes.count("out") == 0; }
  std::string where() const;
};

// "4K", "16M", "256B" in bytes.
std::uint64_t sizeFromText(const std::string& text);

// Every fact of the file; a line it cannot read fails the calling test.
std::vector<Fact> loadFacts();

// The row a fact names: of its id and continuation, with one of its names.
const ChipInfo* rowOf(const Fact& fact);

// The 4-byte methods a row uses, as the fact file spells them.
std::vector<std::string> fourByteMethods(const ChipInfo& chip);

}  // namespace brevix::chips::facts
