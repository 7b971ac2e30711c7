// The chip sizes: what a size code of the identification stands for, and
// the type list that shows a size (entry i is a chip of 2^(i+17) bytes).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevix::app {

// 128 KiB to 128 MiB; 2^(i+17) stays within the 32-bit chip size.
inline constexpr std::array<const char*, 11> kChipTypeNames = {"25X10", "25X20",  "25X40",  "25X80",
                                                               "25X16", "25X32",  "25X64",  "25X128",
                                                               "25X256", "25X512", "25X01G"};
inline constexpr int kDefaultChipType = 4;  // "25X16"
inline constexpr std::uint32_t kDefaultChipSize = std::uint32_t{1} << (kDefaultChipType + 17);

std::vector<std::string> ChipTypeList();

// 2^(index+17); an index outside the list has no capacity.
std::optional<std::uint32_t> ChipTypeCapacity(int index);

// The entry that shows `size`; nothing for a size the list has no entry for.
std::optional<int> ChipTypeForSize(std::uint32_t size);

// The bytes a size code of the chip identification stands for: its low
// byte n from 16 (128 KiB) to 26 (128 MiB) is a chip of 2^(n+1) bytes;
// other codes tell no size.
std::optional<std::uint32_t> ChipSizeForCode(int sizeCode);

// The entry of a type name ("25X128"), for the command line's --type.
std::optional<int> ChipTypeByName(const std::string& name);

}  // namespace brevix::app
