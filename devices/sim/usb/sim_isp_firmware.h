// The firmware side (ISP mode) that the simulated ICE and ROM emulator
// share: a 64 KiB firmware memory written in blocks announced by request
// 0x11 and confirmed by the byte-sum checksum of request 0x12, plus erase,
// blank check, enter and leave. Not thread-safe: its device locks it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/usb/setup_packet.h"

namespace brevix::sim {

struct SimFirmwareBlock {
  std::uint16_t address = 0;
  std::uint16_t length = 0;
  std::vector<std::uint8_t> data;  // as it arrived on the bulk pipe
};

class SimIspFirmware {
 public:
  static constexpr std::size_t kMemorySize = 0x10000;

  SimIspFirmware();

  // Whether the request is one of the firmware requests 0x10..0x15.
  static bool Handles(std::uint8_t request);
  // The reply of a device-to-host firmware request; nothing stalls it.
  std::optional<std::vector<std::uint8_t>> VendorIn(const platform::usb::SetupPacket& setup);
  // Request 0x11, the block header; false stalls it.
  bool VendorOut(const platform::usb::SetupPacket& setup);
  // While a header waits for its data, bulk writes carry the block (in as
  // many transfers as the host makes of it).
  bool ExpectsBlock() const { return receiving_ != 0; }
  // Bytes taken: up to the rest of the block and its pad byte.
  std::uint32_t TakeBlock(std::span<const std::uint8_t> data);

  // Settings.
  std::array<std::uint8_t, 16> ispReply{};
  std::uint8_t eraseStatus = 0;
  std::uint8_t leaveStatus = 0;
  // The blank-check byte; without one, non-zero while the memory is erased.
  std::optional<std::uint8_t> blankByte;
  // Block numbers (1 for the first header) whose checksum comes back wrong.
  std::set<std::uint32_t> wrongChecksumBlocks;

  // State.
  std::vector<std::uint8_t> memory;
  std::vector<SimFirmwareBlock> blocks;
  bool inIsp = false;

 private:
  std::size_t receiving_ = 0;  // bytes of the last block still to come
};

}  // namespace brevix::sim
