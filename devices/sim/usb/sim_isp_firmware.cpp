/*
 * Keeps the simulated firmware memory and a log of the blocks written to it. A block header adds
 * an entry to the log and sets how many bytes are awaited; TakeBlock then stores the arriving
 * bytes both in that entry and in the memory, and the checksum request sums the newest entry. A
 * header must therefore come before its data, and the data before its checksum.
 */
#include "devices/sim/usb/sim_isp_firmware.h"

#include <algorithm>

namespace brevix::sim {

namespace {

enum : std::uint8_t {
  kEnterIsp = 0x10,
  kBlockHeader = 0x11,
  kBlockChecksum = 0x12,
  kErase = 0x13,
  kBlankCheck = 0x14,
  kLeaveIsp = 0x15,
};

constexpr std::uint8_t kErased = 0xFF;

std::vector<std::uint8_t> LittleEndian16(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

}  // namespace

SimIspFirmware::SimIspFirmware() : memory(kMemorySize, kErased) {}

bool SimIspFirmware::Handles(std::uint8_t request) {
  return request >= kEnterIsp && request <= kLeaveIsp;
}

std::optional<std::vector<std::uint8_t>> SimIspFirmware::VendorIn(
    const platform::usb::SetupPacket& setup) {
  switch (setup.bRequest) {
    case kEnterIsp:
      inIsp = true;
      return std::vector<std::uint8_t>(ispReply.begin(), ispReply.end());
    case kBlockChecksum: {
      std::uint16_t sum = 0;
      if (!blocks.empty()) {
        const SimFirmwareBlock& last = blocks.back();
        // The entry also holds the pad byte, which is not summed: a block of length 3 arrives as 4
        // bytes and 3 count.
        const std::size_t stored = std::min<std::size_t>(last.data.size(), last.length);
        for (std::size_t i = 0; i < stored; ++i)
          sum = static_cast<std::uint16_t>(sum + last.data[i]);
      }
      // The size of the log is the number of the newest block, so a 2 in the set spoils checksums
      // asked between the second and the third header.
      const bool wrong = wrongChecksumBlocks.contains(static_cast<std::uint32_t>(blocks.size()));
      return LittleEndian16(static_cast<std::uint16_t>(sum + (wrong ? 1 : 0)));
    }
    case kErase:
      // The memory is wiped whatever eraseStatus reports; the block log stays.
      std::fill(memory.begin(), memory.end(), kErased);
      return std::vector<std::uint8_t>{eraseStatus};
    case kBlankCheck: {
      const bool blank =
          std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == kErased; });
      return std::vector<std::uint8_t>{blankByte.value_or(blank ? 1 : 0)};
    }
    case kLeaveIsp:
      inIsp = false;
      return std::vector<std::uint8_t>{leaveStatus};
    default:
      return std::nullopt;
  }
}

bool SimIspFirmware::VendorOut(const platform::usb::SetupPacket& setup) {
  if (setup.bRequest != kBlockHeader) return false;
  blocks.push_back(SimFirmwareBlock{setup.wValue, setup.wIndex, {}});
  // An odd length waits for one byte more, 5 for 6. The sum is wider than 16 bits, so 0xFFFF gives
  // 0x10000 and not 0.
  receiving_ = setup.wIndex + (setup.wIndex & 1u);
  return true;
}

std::uint32_t SimIspFirmware::TakeBlock(std::span<const std::uint8_t> data) {
  // There is an entry here as long as callers ask ExpectsBlock first, since only a header makes
  // receiving_ non-zero.
  SimFirmwareBlock& block = blocks.back();
  const std::size_t taken = std::min(data.size(), receiving_);
  for (std::size_t i = 0; i < taken; ++i) {
    const std::size_t offset = block.data.size();
    // Addresses wrap at the end of the memory: 4 bytes at 0xFFFE land at 0xFFFE, 0xFFFF, 0 and 1.
    // The pad byte is logged but not written.
    if (offset < block.length) memory[(block.address + offset) % kMemorySize] = data[i];
    block.data.push_back(data[i]);
  }
  receiving_ -= taken;
  return static_cast<std::uint32_t>(taken);
}

}  // namespace brevix::sim
