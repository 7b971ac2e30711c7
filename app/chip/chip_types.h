// The chip type list: entry i is a chip of 2^(i+17) bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevix::app {

inline constexpr std::array<const char*, 7> kChipTypeNames = {"25X10", "25X20", "25X40", "25X80",
                                                              "25X16", "25X32", "25X64"};
inline constexpr int kDefaultChipType = 4;  // "25X16"
inline constexpr std::uint32_t kInitialChipSize = 1048576;

std::vector<std::string> ChipTypeList();

// 2^(index+17); an index outside the list has no capacity.
std::optional<std::uint32_t> ChipTypeCapacity(int index);

// The list entry for a size code of the chip identification: the low byte
// from 16 up stands for entry code - 16. Codes past the list (23 and 24
// pass the identification's range test, but the list ends at 22) and
// codes below it have no entry.
std::optional<int> ChipTypeForSizeCode(int sizeCode);

// "%dKbytes" / "%dMbytes": the capacity static.
std::string CapacityText(std::uint32_t chipSize);
// "%dKB" / "%dMB": the size in the detection texts.
std::string SizeText(std::uint32_t chipSize);
// "(%dKbits)" / "(%dMbits)".
std::string BitsText(std::uint32_t chipSize);

}  // namespace brevix::app
