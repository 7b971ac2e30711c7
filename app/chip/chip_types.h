// The chip type list: entry i is a chip of 2^(i+17) bytes.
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
inline constexpr std::uint32_t kInitialChipSize = 1048576;

std::vector<std::string> ChipTypeList();

// 2^(index+17); an index outside the list has no capacity.
std::optional<std::uint32_t> ChipTypeCapacity(int index);

// The list entry for a size code of the chip identification: the low byte
// from 16 (128 KiB) to 26 (128 MiB) stands for entry code - 16; codes
// outside that range have no entry.
std::optional<int> ChipTypeForSizeCode(int sizeCode);

// "%dKbytes" / "%dMbytes": the capacity static.
std::string CapacityText(std::uint32_t chipSize);
// "%dKB" / "%dMB": the size in the detection texts.
std::string SizeText(std::uint32_t chipSize);
// "(%dKbits)" / "(%dMbits)".
std::string BitsText(std::uint32_t chipSize);

// The entry of a type name ("25X128"), for the command line's --type.
std::optional<int> ChipTypeByName(const std::string& name);

}  // namespace brevix::app
