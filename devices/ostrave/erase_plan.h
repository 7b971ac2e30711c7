// Which of a chip's erase commands cover a range of it: at each step the
// largest one that is aligned there, fits in what is left and can be
// addressed there. A larger erase never takes longer than the smaller ones
// that cover the same bytes (so every datasheet's times have it), so that
// mix is the cheapest. The whole chip is one chip erase where the chip has
// one, else its largest erases (dies, blocks) one after another.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devices/chips/chip_table.h"

namespace brevix::ostrave {

struct EraseStep {
  chips::EraseCommand command;  // size 0: the whole chip, no address
  std::uint64_t address = 0;
};

// The chip's erase of the whole chip (C7h before 60h), or null.
const chips::EraseCommand* wholeChipErase(const chips::ChipInfo& chip);
// The smallest unit the chip erases by address; 0 when it erases only whole.
std::uint32_t smallestErase(const chips::ChipInfo& chip);
// The sizes it erases by address, smallest first, each once.
std::vector<std::uint32_t> eraseSizes(const chips::ChipInfo& chip);
// Whether `command` can be sent for `address` and up: below 16 MiB always;
// above, with its 4-byte twin on a chip with native commands, or in the
// chip's 4-byte mode, or through its bank register.
bool reaches(const chips::ChipInfo& chip, const chips::EraseCommand& command,
             std::uint64_t address);
// The steps that erase [address, address + length); nullopt when the
// chip's commands cannot: an end not aligned to any of them, past the chip
// end, or out of reach. Empty for a length of 0.
std::optional<std::vector<EraseStep>> planErase(const chips::ChipInfo& chip,
                                                std::uint64_t address, std::uint64_t length);

}  // namespace brevix::ostrave
