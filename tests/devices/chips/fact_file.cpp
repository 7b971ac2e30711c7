#include "tests/devices/chips/fact_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace brevix::chips::facts {
namespace {

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

std::uint64_t sizeOf(const std::string& text) {
  std::size_t end = 0;
  std::uint64_t n = std::stoull(text, &end);
  std::string unit = text.substr(end);
  if (unit == "K") return n * 1024;
  if (unit == "M") return n * 1024 * 1024;
  if (unit == "B") return n;
  throw std::invalid_argument("size " + text);
}

std::uint8_t hexByte(const std::string& text) {
  std::size_t end = 0;
  unsigned long v = std::stoul(text, &end, 16);
  if (end != text.size() || v > 0xFF) throw std::invalid_argument("opcode " + text);
  return static_cast<std::uint8_t>(v);
}

std::vector<int> numbers(const std::string& text) {
  std::vector<int> out;
  if (text == "none") return out;
  for (const std::string& n : split(text, ',')) out.push_back(std::stoi(n));
  return out;
}

// "20:4K/21,52:32K,D8:64K,60,C7" or "none", "+boot" at the end for mixed sectors.
void readErase(const std::string& text, Fact& fact) {
  std::string list = text;
  const std::string boot = "+boot";
  if (list.size() > boot.size() && list.compare(list.size() - boot.size(), boot.size(), boot) == 0) {
    fact.bootSectors = true;
    list.resize(list.size() - boot.size());
  }
  std::vector<EraseFact> erase;
  if (list != "none") {
    for (const std::string& item : split(list, ',')) {
      EraseFact e;
      std::size_t colon = item.find(':');
      e.opcode = hexByte(item.substr(0, colon));
      if (colon != std::string::npos) {
        std::string rest = item.substr(colon + 1);
        std::size_t slash = rest.find('/');
        e.size = static_cast<std::uint32_t>(sizeOf(rest.substr(0, slash)));
        if (slash != std::string::npos) e.opcode4 = hexByte(rest.substr(slash + 1));
      }
      erase.push_back(e);
    }
  }
  fact.erase = erase;
}

// "bp=2,3,4;tb=5;sec=6;cmp=14;spi25", "sr=2,3,4,5", "linux=lock,tb" or "-".
void readProtection(const std::string& text, Fact& fact) {
  if (text == "-") return;
  if (text.rfind("sr=", 0) == 0) {
    fact.printedBits = numbers(text.substr(3));
    return;
  }
  if (text.rfind("linux=", 0) == 0) {
    fact.linuxFlags = split(text.substr(6), ',');
    return;
  }
  DecodedBits bits;
  for (const std::string& part : split(text, ';')) {
    std::size_t eq = part.find('=');
    if (eq == std::string::npos) {
      bits.rule = part;
      continue;
    }
    std::string key = part.substr(0, eq);
    std::vector<int> values = numbers(part.substr(eq + 1));
    if (key == "bp") bits.bp = values;
    else if (key == "tb") bits.tb = values.at(0);
    else if (key == "sec") bits.sec = values.at(0);
    else if (key == "cmp") bits.cmp = values.at(0);
    else throw std::invalid_argument("protection " + text);
  }
  if (bits.rule.empty()) throw std::invalid_argument("no rule in " + text);
  fact.decoded = bits;
}

Fact readLine(const std::string& line, int number) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  if (fields.size() < 10) throw std::invalid_argument("too few fields");
  Fact fact;
  fact.line = number;
  fact.source = fields[0];
  fact.id = static_cast<std::uint32_t>(std::stoul(fields[1], nullptr, 16));
  fact.continuation = std::stoi(fields[2]);
  fact.size = sizeOf(fields[3]);
  if (fields[4] != "-") fact.page = static_cast<std::uint32_t>(std::stoul(fields[4]));
  fact.voltage = fields[5];
  if (fields[6] != "-") readErase(fields[6], fact);
  fact.fourByte = fields[7];
  readProtection(fields[8], fact);
  fact.names = split(fields[9], '|');
  for (std::size_t i = 10; i < fields.size(); ++i) {
    std::size_t eq = fields[i].find('=');
    fact.notes[fields[i].substr(0, eq)] = eq == std::string::npos ? "" : fields[i].substr(eq + 1);
  }
  if (fact.source != "flashrom" && fact.source != "linux" && fact.source != "imsprog") {
    throw std::invalid_argument("source " + fact.source);
  }
  return fact;
}

// The row's own name, not an alias, case aside.
bool namedAs(const ChipInfo& row, const std::string& name) {
  std::string_view own = row.name;
  return own.size() == name.size() &&
         std::equal(own.begin(), own.end(), name.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::uint64_t sizeFromText(const std::string& text) { return sizeOf(text); }

std::string Fact::where() const {
  std::ostringstream out;
  out << "chip_facts.txt:" << line << " (" << source << " " << std::hex << std::uppercase << id
      << " " << (names.empty() ? "" : names.front()) << ")";
  return out.str();
}

std::vector<Fact> loadFacts() {
  std::vector<Fact> facts;
  std::ifstream in(BREVIX_CHIP_FACTS);
  EXPECT_TRUE(in) << "cannot open " << BREVIX_CHIP_FACTS;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    try {
      facts.push_back(readLine(line, number));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "chip_facts.txt:" << number << ": " << e.what() << ": " << line;
    }
  }
  return facts;
}

const ChipInfo* rowOf(const Fact& fact) {
  // A part's own row first: the one named after it, then one listing it.
  std::span<const ChipInfo> rows = chipsWithId(fact.id);
  for (bool namedOnly : {true, false}) {
    for (const ChipInfo& row : rows) {
      if (row.idContinuation != fact.continuation || row.namedOnly != namedOnly) continue;
      for (const std::string& name : fact.names) {
        if (namedAs(row, name)) return &row;
      }
    }
  }
  for (const ChipInfo& row : rows) {
    if (row.idContinuation != fact.continuation) continue;
    for (const std::string& name : fact.names) {
      if (hasName(row, name)) return &row;
    }
  }
  return nullptr;
}

std::vector<std::string> fourByteMethods(const ChipInfo& chip) {
  std::vector<std::string> methods;
  if (chip.size <= std::uint64_t{1} << 24) return {"three"};
  const FourByteAddressing& f = chip.fourByte;
  if (f.native) methods.push_back("native");
  if (f.mode) methods.push_back(f.modeNeedsWriteEnable ? "wren-b7" : "b7");
  if (f.bankWrite == 0xC5) methods.push_back("ear-c5");
  if (f.bankWrite == 0x17) methods.push_back("bank-17");
  if (methods.empty()) methods.push_back("none");
  return methods;
}

}  // namespace brevix::chips::facts
