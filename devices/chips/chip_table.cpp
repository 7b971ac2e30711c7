#include "devices/chips/chip_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>

#include "devices/chips/chip_rows.h"

namespace brevix::chips {
namespace {

using namespace rows;  // the rows' vocabulary

constexpr Row kRows[] = {
#include "devices/chips/chip_rows.inc"
};

// Electronic signature by the common rule: log2(size) - 1.
constexpr std::uint8_t signatureOf(std::uint64_t size) {
  return static_cast<std::uint8_t>(std::bit_width(size) - 2);
}

constexpr ChipInfo resolve(const Row& row) {
  return ChipInfo{
      .maker = row.maker,
      .name = row.name,
      .jedecId = row.jedec,
      .size = row.size,
      .pageSize = row.page,
      .signature = row.signature == kSignatureBySize ? signatureOf(row.size)
                                                     : static_cast<std::uint8_t>(row.signature),
      .sfdp = row.sfdp,
      .write = row.write,
      .fourByte = row.size > (std::uint64_t{1} << 24) ? row.fourByte : FourByteAddressing{},
      .protection = row.layout,
      .powerOnStatus = row.powerOnStatus,
      .timings = row.timings != nullptr ? row.timings : assumedTimings(row.size),
      .eraseFail = row.eraseFail,
      .aliases = row.aliases,
      .idContinuation = row.continuation,
      .voltage = row.voltage,
      .erase = *row.erase,
      .bootSectors = row.bootSectors,
      .namedOnly = row.namedOnly,
      .assumed = row.assumed,
      .references = row.references,
  };
}

constexpr std::size_t kRowCount = std::size(kRows);

constexpr std::array<ChipInfo, kRowCount> kChips = [] {
  std::array<ChipInfo, kRowCount> all{};
  for (std::size_t i = 0; i < kRowCount; ++i) all[i] = resolve(kRows[i]);
  return all;
}();

// Lookups rely on the order: by id, the usual rows of an id before its
// named-only ones.
constexpr bool sorted() {
  for (std::size_t i = 1; i < kRowCount; ++i) {
    const Row& a = kRows[i - 1];
    const Row& b = kRows[i];
    if (a.jedec > b.jedec) return false;
    if (a.jedec == b.jedec && a.namedOnly && !b.namedOnly && a.continuation == b.continuation) {
      return false;
    }
  }
  return true;
}
static_assert(sorted(), "chip rows must be sorted by id, usual rows first");

constexpr bool wellFormed() {
  for (const Row& row : kRows) {
    if (row.layout == nullptr || row.erase == nullptr || *row.name == '\0') return false;
    if (!std::has_single_bit(row.size) || !std::has_single_bit(row.page)) return false;
  }
  return true;
}
static_assert(wellFormed(), "every chip row needs a name, a layout, erase commands and power-of-two sizes");

// The default part of each size in the simulator.
constexpr std::uint32_t kWinbondBySize[] = {0xEF3010, 0xEF3011, 0xEF3012, 0xEF3013,
                                            0xEF3014, 0xEF3015, 0xEF3016, 0xEF3017,
                                            0xEF4018, 0xEF4019, 0xEF4020, 0xEF4021};

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// The size a capacity byte codes by the common rule (10h: 64 KiB .. 1Bh), or 0.
std::uint64_t codedSize(std::uint32_t jedecId) {
  unsigned code = jedecId & 0xFF;
  return code >= 0x10 && code <= 0x1B ? std::uint64_t{1} << code : 0;
}

const ChipInfo* usualOf(std::span<const ChipInfo> rows, std::uint8_t continuation,
                        std::uint64_t size) {
  const ChipInfo* first = nullptr;
  for (const ChipInfo& row : rows) {
    if (row.namedOnly || row.idContinuation != continuation) continue;
    if (size != 0 && row.size != size) continue;
    if (first == nullptr) first = &row;
    if (size == 0 && row.size == codedSize(row.jedecId)) return &row;
  }
  return first;
}

}  // namespace

const ChipTimings kDefaultTimings = kW25Q64JV;

std::span<const ChipInfo> chipTable() { return kChips; }

std::span<const ChipInfo> chipsWithId(std::uint32_t jedecId) {
  auto begin = std::lower_bound(kChips.begin(), kChips.end(), jedecId,
                                [](const ChipInfo& row, std::uint32_t id) { return row.jedecId < id; });
  auto end = std::find_if(begin, kChips.end(), [&](const ChipInfo& row) { return row.jedecId != jedecId; });
  return {begin, end};
}

const ChipInfo* findChip(std::uint32_t jedecId) {
  std::span<const ChipInfo> rows = chipsWithId(jedecId);
  if (const ChipInfo* row = usualOf(rows, 0, 0)) return row;
  for (std::uint8_t continuation = 1; continuation < 8; ++continuation) {
    if (const ChipInfo* row = usualOf(rows, continuation, 0)) return row;
  }
  return nullptr;
}

const ChipInfo* findChip(std::uint32_t jedecId, std::uint64_t size) {
  if (size == 0) return nullptr;
  return usualOf(chipsWithId(jedecId), 0, size);
}

const ChipInfo* findChipByIdBytes(const std::uint8_t* bytes, std::size_t n) {
  if (bytes == nullptr || n < 3) return nullptr;
  auto idAt = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
  };
  if (const ChipInfo* row = usualOf(chipsWithId(idAt(0)), 0, 0)) return row;
  std::size_t continuation = 0;
  while (continuation < n && bytes[continuation] == 0x7F) ++continuation;
  if (continuation == 0 || continuation + 3 > n) return nullptr;
  return usualOf(chipsWithId(idAt(continuation)), static_cast<std::uint8_t>(continuation), 0);
}

bool hasName(const ChipInfo& chip, std::string_view name) {
  if (name.empty()) return false;
  if (sameName(chip.name, name)) return true;
  std::string_view aliases = chip.aliases;
  while (!aliases.empty()) {
    std::size_t space = aliases.find(' ');
    if (sameName(aliases.substr(0, space), name)) return true;
    if (space == std::string_view::npos) break;
    aliases.remove_prefix(space + 1);
  }
  return false;
}

const ChipInfo* findChipByName(std::string_view name) {
  const ChipInfo* alias = nullptr;
  for (const ChipInfo& row : kChips) {
    if (sameName(row.name, name) && row.namedOnly) return &row;
  }
  for (const ChipInfo& row : kChips) {
    if (sameName(row.name, name)) return &row;
    if (alias == nullptr && hasName(row, name)) alias = &row;
  }
  return alias;
}

const ChipInfo* winbondOfSize(std::uint64_t size) {
  if (size < KiB(64) || !std::has_single_bit(size)) return nullptr;
  std::size_t index = static_cast<std::size_t>(std::bit_width(size / KiB(64)) - 1);
  if (index >= std::size(kWinbondBySize)) return nullptr;
  return findChip(kWinbondBySize[index]);
}

BusyTime eraseTime(const ChipInfo& chip, std::uint64_t size) { return eraseTime(*chip.timings, chip.size, size); }

BusyTime eraseTime(const ChipTimings& times, std::uint64_t chipSize, std::uint64_t size) {
  if (size == 0 || (chipSize != 0 && size >= chipSize)) return times.chipErase;
  if (size <= KiB(4)) return times.sectorErase;
  if (size <= KiB(32)) return times.blockErase32;
  if (size <= KiB(64) || chipSize == 0) return times.blockErase;
  auto share = [&](std::uint32_t whole, std::uint32_t least) {
    return std::max(least, static_cast<std::uint32_t>(std::uint64_t{whole} * size / chipSize));
  };
  return {share(times.chipErase.typicalUs, times.blockErase.typicalUs),
          share(times.chipErase.maximumUs, times.blockErase.maximumUs)};
}

int sizeCode(std::uint64_t size) {
  if (size < KiB(128) || size > MiB(128) || !std::has_single_bit(size)) return 0;
  return static_cast<int>(std::bit_width(size) - 2);
}

}  // namespace brevix::chips
