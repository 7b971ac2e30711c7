#include "app/chip/chip_types.h"

namespace brevix::app {
namespace {

constexpr int kFirstSizeCode = 16;
constexpr int kLastSizeCode = 26;
static_assert(kLastSizeCode - kFirstSizeCode + 1 == static_cast<int>(kChipTypeNames.size()));

std::string Scaled(std::uint32_t value, std::uint32_t threshold, std::uint32_t smallUnit,
                   std::uint32_t bigUnit, const char* smallSuffix, const char* bigSuffix) {
  if (value < threshold) return std::to_string(value / smallUnit) + smallSuffix;
  return std::to_string(value / bigUnit) + bigSuffix;
}

}  // namespace

std::vector<std::string> ChipTypeList() { return {kChipTypeNames.begin(), kChipTypeNames.end()}; }

std::optional<std::uint32_t> ChipTypeCapacity(int index) {
  if (index < 0 || index >= static_cast<int>(kChipTypeNames.size())) return std::nullopt;
  return std::uint32_t{1} << (index + 17);
}

std::optional<int> ChipTypeForSizeCode(int sizeCode) {
  const int code = sizeCode & 0xFF;
  if (code < kFirstSizeCode || code > kLastSizeCode) return std::nullopt;
  return code - kFirstSizeCode;
}

std::optional<int> ChipTypeByName(const std::string& name) {
  for (std::size_t i = 0; i < kChipTypeNames.size(); ++i) {
    if (name == kChipTypeNames[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::string CapacityText(std::uint32_t chipSize) {
  return Scaled(chipSize, 1048576, 1024, 1048576, "Kbytes", "Mbytes");
}

std::string SizeText(std::uint32_t chipSize) { return Scaled(chipSize, 1048576, 1024, 1048576, "KB", "MB"); }

std::string BitsText(std::uint32_t chipSize) {
  return "(" + Scaled(chipSize, 131072, 128, 131072, "Kbits", "Mbits") + ")";
}

}  // namespace brevix::app
