#include "devices/chips/sfdp.h"

#include <bit>

#include "devices/chips/chip_table.h"
#include "devices/chips/spi25_commands.h"

namespace brevix::chips {
namespace {

constexpr std::uint32_t kSignature = 0x50444653;  // "SFDP", little-endian
constexpr std::uint32_t kTableAddress = 0x30;
constexpr std::size_t kTableDwords = 16;
constexpr std::uint64_t kLargestSize = std::uint64_t{1} << 32;  // bytes; a sanity bound

std::uint32_t dword(const std::uint8_t* bytes, std::size_t index) {
  const std::uint8_t* p = bytes + 4 * index;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void putDword(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::optional<SfdpHeader> parseSfdpHeader(const std::uint8_t* bytes, std::size_t n) {
  if (n < kSfdpHeaderBytes || dword(bytes, 0) != kSignature) return std::nullopt;
  // The first parameter header is the basic table's (id 0xFF00).
  const std::uint8_t* parameter = bytes + 8;
  if (parameter[0] != 0x00 || parameter[7] != 0xFF || parameter[2] != 0x01) return std::nullopt;
  SfdpHeader header;
  header.tableDwords = parameter[3];
  header.tableAddress = std::uint32_t{parameter[4]} | std::uint32_t{parameter[5]} << 8 |
                        std::uint32_t{parameter[6]} << 16;
  if (header.tableDwords < 2) return std::nullopt;
  return header;
}

std::optional<SfdpFacts> parseSfdpTable(const std::uint8_t* bytes, std::size_t n) {
  std::size_t dwords = n / 4;
  if (dwords < 2) return std::nullopt;
  SfdpFacts facts;
  std::uint32_t first = dword(bytes, 0);
  if ((first & 0x3) == 0x1) facts.sectorEraseOpcode = static_cast<std::uint8_t>(first >> 8);
  switch ((first >> 17) & 0x3) {
    case 0: break;
    case 1: facts.fourByteAddresses = true; break;
    case 2: facts.fourByteAddresses = true; facts.threeByteAddresses = false; break;
    default: return std::nullopt;
  }
  std::uint32_t density = dword(bytes, 1);
  std::uint64_t bits = 0;
  if (density & 0x80000000u) {
    std::uint32_t exponent = density & 0x7FFFFFFFu;
    if (exponent < 3 || exponent > 35) return std::nullopt;
    bits = std::uint64_t{1} << exponent;
  } else {
    bits = std::uint64_t{density} + 1;
  }
  facts.size = bits / 8;
  if (facts.size == 0 || facts.size > kLargestSize) return std::nullopt;
  if (dwords >= 11) {
    unsigned exponent = (dword(bytes, 10) >> 4) & 0xF;
    if (exponent >= 3) facts.pageSize = 1u << exponent;
  }
  if (dwords >= 16) {
    std::uint32_t enter = dword(bytes, 15) >> 24;
    facts.enterWithB7 = (enter & 0x01) != 0;
    facts.enterWithWriteEnableB7 = (enter & 0x02) != 0;
  }
  return facts;
}

std::vector<std::uint8_t> buildSfdp(const ChipInfo& chip) {
  std::vector<std::uint8_t> bytes(kTableAddress + 4 * kTableDwords, 0xFF);
  putDword(bytes, 0, kSignature);
  // Revision 1.6 (JESD216B), one parameter header, 0xFF access protocol.
  bytes[4] = 0x06;
  bytes[5] = 0x01;
  bytes[6] = 0x00;
  bytes[7] = 0xFF;
  const std::uint8_t parameter[8] = {0x00, 0x06, 0x01, kTableDwords,
                                     kTableAddress, 0x00, 0x00, 0xFF};
  std::copy(parameter, parameter + 8, bytes.begin() + 8);

  const std::size_t table = kTableAddress;
  bool large = chip.size > spi25::kThreeByteLimit;
  std::uint32_t addressBytes = large ? 1u : 0u;  // "3 or 4" above 16 MiB
  putDword(bytes, table + 0,
           0x1u | 0x4u | std::uint32_t{spi25::kSectorErase} << 8 | addressBytes << 17 |
               0xFFE00000u);
  std::uint64_t bits = chip.size * 8;
  putDword(bytes, table + 4,
           bits > 0x80000000ull
               ? 0x80000000u | static_cast<std::uint32_t>(std::bit_width(bits) - 1)
               : static_cast<std::uint32_t>(bits - 1));
  // Erase types: 4 KiB (20h), 32 KiB (52h), 64 KiB (D8h).
  putDword(bytes, table + 28, 0x520F200Cu);
  putDword(bytes, table + 32, 0x0000D810u);
  unsigned pageExponent = static_cast<unsigned>(std::bit_width(chip.pageSize) - 1);
  putDword(bytes, table + 40, (0xFFFFFF0Fu & ~0xF0u) | pageExponent << 4);
  std::uint32_t enter = 0;
  if (chip.fourByte.mode) enter |= chip.fourByte.modeNeedsWriteEnable ? 0x02 : 0x01;
  putDword(bytes, table + 60, enter << 24 | 0x00FFFFFFu);
  return bytes;
}

}  // namespace brevix::chips
