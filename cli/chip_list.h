// The chip table as qarm_flash shows it: --list-chips, a chip named with
// --chip, and the supply voltage as people read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/chips/chip_table.h"

namespace brevix::cli {

// The row that --chip NAME|JEDEC names: a name or alias (case aside), or
// six hex digits of the JEDEC id; null when the table has none.
const chips::ChipInfo* TableChip(const std::string& nameOrId);

// "3.3 V", "1.8 V", "1.65-3.6 V"; "" when nothing is known.
std::string VoltageText(std::uint32_t minMv, std::uint32_t maxMv);

// One line a row: "W25Q128JV  EF4018  16 MiB  3.3 V  Winbond (also W25Q128BV ...)".
std::vector<std::string> ChipListLines();
// One JSON object a row: name, maker, jedec, size, page, voltage, min_mv,
// max_mv, aliases, and named_only for a part picked by name alone.
std::vector<std::string> ChipListJson();

}  // namespace brevix::cli
