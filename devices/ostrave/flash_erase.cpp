// Erasing: each erase command gated by a status read that shows the write
// enable took, then polled until the chip is idle within the time its size
// allows, and its erase-fail flag asked where it has one.
#include <algorithm>

#include "devices/chips/spi25_commands.h"
#include "devices/ostrave/erase_plan.h"
#include "devices/ostrave/spi_flash.h"

namespace brevix::ostrave {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLeastEraseLimit{10'000};
constexpr milliseconds kLeastBlockEraseLimit{1'000};

milliseconds twice(std::uint32_t us) { return milliseconds(2 * static_cast<std::int64_t>(us) / 1000); }

}  // namespace

milliseconds chipEraseLimit(const chips::ChipInfo& chip) {
  return std::max(kLeastEraseLimit, twice(chip.timings->chipErase.maximumUs));
}

milliseconds eraseLimit(const chips::ChipInfo& chip, std::uint64_t size) {
  if (size == 0 || size >= chip.size) return chipEraseLimit(chip);
  return std::max(kLeastBlockEraseLimit, twice(chips::eraseTime(chip, size).maximumUs));
}

FlashFailure SpiFlash::eraseChip(const chips::ChipInfo& chip) {
  const chips::EraseCommand* whole = wholeChipErase(chip);
  if (whole == nullptr) return eraseRange(chip, 0, chip.size);
  // An old failure the chip still flags must not count against this erase.
  queueClearFailure(chip);
  queueUnlock(chip);
  return eraseStep(chip, *whole, 0);
}

FlashFailure SpiFlash::eraseRange(const chips::ChipInfo& chip, std::uint64_t address,
                                  std::uint64_t length) {
  auto steps = planErase(chip, address, length);
  if (!steps) return FlashFailure::Unsupported;
  queueClearFailure(chip);
  queueUnlock(chip);
  for (const EraseStep& step : *steps) {
    FlashFailure failure = eraseStep(chip, step.command, step.address);
    // A chip may skip cells with nothing to erase; others it refused.
    if (failure == FlashFailure::NotStarted && step.command.size != 0 &&
        readsBlank(chip, step.address, step.command.size)) {
      continue;
    }
    if (link_.failed()) return FlashFailure::Link;
    if (failure != FlashFailure::None) return failure;
  }
  return FlashFailure::None;
}

FlashFailure SpiFlash::eraseStep(const chips::ChipInfo& chip, const chips::EraseCommand& command,
                                 std::uint64_t address) {
  const chips::EraseFailFlag& flag = chip.eraseFail;
  const bool addressed = command.size != 0;
  const Addressing way = wayOf(chip, command.opcode4);
  failedAt_ = address;
  if (addressed) prepareAddressing(chip, address, way);
  queueWriteEnable();
  std::uint8_t gate = 0;
  queueStatusReads(&gate, 1);
  if (!link_.flush()) return FlashFailure::Link;
  if (gate == kFloatingBus) return FlashFailure::NoChip;
  if ((gate & spi25::kStatusWriteEnabled) == 0) return FlashFailure::WriteEnable;
  if (addressed) {
    queueAddressed(way, command.opcode, command.opcode4, address, nullptr, 0, nullptr, 0);
  } else {
    link_.queue(&command.opcode, 1, nullptr, 0);
  }
  std::uint8_t started = 0;
  queueStatusReads(&started, 1);
  if (!link_.flush()) return FlashFailure::Link;
  if (started == kFloatingBus) return FlashFailure::NoChip;
  if ((started & spi25::kStatusBusy) == 0) return FlashFailure::NotStarted;
  const bool inStatus = flag.readOpcode == spi25::kReadStatus;
  FlashFailure failure =
      waitReady(eraseLimit(chip, command.size),
                std::chrono::microseconds(chips::eraseTime(chip, command.size).typicalUs),
                inStatus ? flag.mask : 0);
  if (failure == FlashFailure::EraseFailed) {
    // The part stays busy with its flag up until it is cleared.
    queueClearFailure(chip);
    link_.flush();
  }
  if (failure != FlashFailure::None || flag.readOpcode == 0 || inStatus) return failure;
  std::uint8_t flags = 0;
  link_.queue(&flag.readOpcode, 1, &flags, 1);
  if (!link_.flush()) return FlashFailure::Link;
  if ((flags & flag.mask) == 0) return FlashFailure::None;
  queueClearFailure(chip);
  link_.flush();
  return FlashFailure::EraseFailed;
}

bool SpiFlash::readsBlank(const chips::ChipInfo& chip, std::uint64_t address,
                          std::uint64_t length) {
  std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(length, 64 * 1024));
  for (std::uint64_t at = address; at < address + length; at += chunk.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), address + length - at));
    if (!read(chip, at, chunk.data(), n)) return false;
    auto end = chunk.begin() + static_cast<std::ptrdiff_t>(n);
    auto dirty = std::find_if(chunk.begin(), end, [](std::uint8_t b) { return b != 0xFF; });
    if (dirty != end) return false;
  }
  return true;
}

}  // namespace brevix::ostrave
