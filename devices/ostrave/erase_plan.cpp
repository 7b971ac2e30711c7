#include "devices/ostrave/erase_plan.h"

#include <algorithm>

#include "devices/chips/spi25_commands.h"

namespace brevix::ostrave {
namespace {

bool listed(const chips::EraseCommand& command) { return command.opcode != 0; }

}  // namespace

const chips::EraseCommand* wholeChipErase(const chips::ChipInfo& chip) {
  const chips::EraseCommand* found = nullptr;
  for (const chips::EraseCommand& command : chip.erase) {
    if (!listed(command) || command.size != 0) continue;
    if (command.opcode == spi25::kChipErase) return &command;
    if (found == nullptr) found = &command;
  }
  return found;
}

std::vector<std::uint32_t> eraseSizes(const chips::ChipInfo& chip) {
  std::vector<std::uint32_t> sizes;
  for (const chips::EraseCommand& command : chip.erase) {
    if (listed(command) && command.size != 0) sizes.push_back(command.size);
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

std::uint32_t smallestErase(const chips::ChipInfo& chip) {
  std::vector<std::uint32_t> sizes = eraseSizes(chip);
  return sizes.empty() ? 0 : sizes.front();
}

bool reaches(const chips::ChipInfo& chip, const chips::EraseCommand& command,
             std::uint64_t address) {
  if (address + command.size <= spi25::kThreeByteLimit) return true;
  if (chip.fourByte.native && command.opcode4 != 0) return true;
  return chip.fourByte.mode || chip.fourByte.bankWrite != 0;
}

std::optional<std::vector<EraseStep>> planErase(const chips::ChipInfo& chip,
                                                std::uint64_t address, std::uint64_t length) {
  std::vector<EraseStep> steps;
  if (address > chip.size || length > chip.size - address) return std::nullopt;
  if (length == 0) return steps;
  if (address == 0 && length == chip.size) {
    if (const chips::EraseCommand* whole = wholeChipErase(chip)) {
      steps.push_back({*whole, 0});
      return steps;
    }
  }
  const std::uint64_t end = address + length;
  for (std::uint64_t at = address; at < end;) {
    const chips::EraseCommand* best = nullptr;
    for (const chips::EraseCommand& command : chip.erase) {
      if (!listed(command) || command.size == 0) continue;
      if (at % command.size != 0 || command.size > end - at) continue;
      if (!reaches(chip, command, at)) continue;
      if (best == nullptr || command.size > best->size) best = &command;
    }
    if (best == nullptr) return std::nullopt;
    steps.push_back({*best, at});
    at += best->size;
  }
  return steps;
}

}  // namespace brevix::ostrave
