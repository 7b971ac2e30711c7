#include "app/chip/chip_types.h"

namespace brevix::app {
namespace {

constexpr int kFirstSizeCode = 16;
constexpr int kLastSizeCode = 26;
static_assert(kLastSizeCode - kFirstSizeCode + 1 == static_cast<int>(kChipTypeNames.size()));

}  // namespace

std::vector<std::string> ChipTypeList() { return {kChipTypeNames.begin(), kChipTypeNames.end()}; }

std::optional<std::uint32_t> ChipTypeCapacity(int index) {
  if (index < 0 || index >= static_cast<int>(kChipTypeNames.size())) return std::nullopt;
  return std::uint32_t{1} << (index + 17);
}

std::optional<int> ChipTypeForSize(std::uint32_t size) {
  for (std::size_t i = 0; i < kChipTypeNames.size(); ++i) {
    if (ChipTypeCapacity(static_cast<int>(i)) == size) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ChipSizeForCode(int sizeCode) {
  const int code = sizeCode & 0xFF;
  if (code < kFirstSizeCode || code > kLastSizeCode) return std::nullopt;
  return std::uint32_t{1} << (code + 1);
}

std::optional<int> ChipTypeByName(const std::string& name) {
  for (std::size_t i = 0; i < kChipTypeNames.size(); ++i) {
    if (name == kChipTypeNames[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace brevix::app
