// The Serial Flash Discoverable Parameters (5Ah) that a chip describes
// itself with: the header and the basic flash parameter table, as far as a
// programmer needs them (size, page size, 4 KiB erase, address bytes and
// how 4-byte addressing is entered).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace brevix::chips {

struct ChipInfo;

// Where the basic table lives, as the header says.
struct SfdpHeader {
  std::uint32_t tableAddress = 0;
  std::size_t tableDwords = 0;
};

struct SfdpFacts {
  std::uint64_t size = 0;
  std::uint32_t pageSize = 256;
  std::uint8_t sectorEraseOpcode = 0;  // 4 KiB erase, 0 if none
  bool fourByteAddresses = false;      // the chip takes 4-byte addresses
  bool threeByteAddresses = true;
  bool enterWithB7 = false;
  bool enterWithWriteEnableB7 = false;
};

// Bytes a host reads from address 0 to find the basic table.
inline constexpr std::size_t kSfdpHeaderBytes = 16;
// Most of the basic table a host reads (JESD216B: 16 double words).
inline constexpr std::size_t kSfdpTableBytes = 64;

// From the first kSfdpHeaderBytes bytes; null without the "SFDP" signature
// or a basic table.
std::optional<SfdpHeader> parseSfdpHeader(const std::uint8_t* bytes, std::size_t n);
// From the basic table; null when it tells no sane size.
std::optional<SfdpFacts> parseSfdpTable(const std::uint8_t* bytes, std::size_t n);

// The SFDP area a chip of that row answers (the simulator's).
std::vector<std::uint8_t> buildSfdp(const ChipInfo& chip);

}  // namespace brevix::chips
