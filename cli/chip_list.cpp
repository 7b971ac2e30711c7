#include "cli/chip_list.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "app/chip/chip_identity.h"
#include "cli/json_line.h"
#include "cli/progress_text.h"

namespace brevix::cli {
namespace {

std::string Volts(std::uint32_t mv) {
  char text[16];
  std::snprintf(text, sizeof text, mv % 100 == 0 ? "%.1f" : "%.2f", mv / 1000.0);
  return text;
}

std::vector<std::string> Aliases(const chips::ChipInfo& chip) {
  std::vector<std::string> names;
  std::istringstream in(chip.aliases != nullptr ? chip.aliases : "");
  for (std::string name; in >> name;) names.push_back(name);
  return names;
}

}  // namespace

const chips::ChipInfo* TableChip(const std::string& nameOrId) {
  if (nameOrId.empty()) return nullptr;
  if (const chips::ChipInfo* named = chips::findChipByName(nameOrId)) return named;
  std::uint32_t id = 0;
  const char* end = nameOrId.data() + nameOrId.size();
  const auto [at, error] = std::from_chars(nameOrId.data(), end, id, 16);
  if (nameOrId.size() != 6 || error != std::errc() || at != end) return nullptr;
  return chips::findChip(id);
}

// The usual supplies by their name: 2.7-3.6 V is a 3.3 V part, 1.65-1.95 V
// (or 1.7-2.0 V) a 1.8 V one; a wide range is given whole.
std::string VoltageText(std::uint32_t minMv, std::uint32_t maxMv) {
  if (maxMv == 0) return "";
  if (minMv >= 2300 && maxMv >= 3000 && maxMv <= 3700) return "3.3 V";
  if (minMv >= 1600 && maxMv <= 2100) return "1.8 V";
  return Volts(minMv) + "-" + Volts(maxMv) + " V";
}

std::vector<std::string> ChipListLines() {
  std::vector<std::string> lines;
  for (const chips::ChipInfo& chip : chips::chipTable()) {
    char head[96];
    std::snprintf(head, sizeof head, "%-20s %s  %-8s %-12s", chip.name, app::JedecText(chip.jedecId).c_str(),
                  SizeText(chip.size).c_str(), VoltageText(chip.voltage.minMv, chip.voltage.maxMv).c_str());
    std::string line = std::string(head) + chip.maker;
    const std::vector<std::string> aliases = Aliases(chip);
    if (!aliases.empty()) line += " (also " + std::string(chip.aliases) + ")";
    if (chip.namedOnly) line += " [by name only]";
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ChipListJson() {
  std::vector<std::string> lines;
  for (const chips::ChipInfo& chip : chips::chipTable()) {
    JsonLine json;
    json.Text("name", std::string(chip.name))
        .Text("maker", std::string(chip.maker))
        .Text("jedec", app::JedecText(chip.jedecId))
        .Number("size", static_cast<std::int64_t>(chip.size))
        .Number("page", static_cast<std::int64_t>(chip.pageSize))
        .Text("voltage", VoltageText(chip.voltage.minMv, chip.voltage.maxMv))
        .Number("min_mv", static_cast<std::int64_t>(chip.voltage.minMv))
        .Number("max_mv", static_cast<std::int64_t>(chip.voltage.maxMv))
        .Texts("aliases", Aliases(chip))
        .Bool("named_only", chip.namedOnly);
    lines.push_back(json.str());
  }
  return lines;
}

}  // namespace brevix::cli
