#include "devices/chips/sfdp.h"

#include <algorithm>
#include <bit>

#include "devices/chips/chip_table.h"
#include "devices/chips/spi25_commands.h"

namespace brevix::chips {
namespace {

constexpr std::uint32_t kSignature = 0x50444653;  // "SFDP", little-endian
constexpr std::uint32_t kTableAddress = 0x30;
constexpr std::size_t kTableDwords = 16;
constexpr std::uint32_t kFourByteTableAddress = kTableAddress + 4 * kTableDwords;
constexpr std::size_t kFourByteTableDwords = 2;
constexpr std::uint64_t kLargestSize = std::uint64_t{1} << 32;  // bytes; a sanity bound

// DWORD 16, bits 31:24: how 4-byte addressing is entered.
constexpr std::uint32_t kEnterB7 = 0x01;
constexpr std::uint32_t kEnterWriteEnableB7 = 0x02;
constexpr std::uint32_t kEnterExtendedAddress = 0x04;
constexpr std::uint32_t kEnterBankRegister = 0x08;
constexpr std::uint32_t kEnterDedicated = 0x20;
constexpr std::uint32_t kEnterAlways = 0x40;
// Bits 23:14: how it is left.
constexpr std::uint32_t kExitE9 = 0x001;
constexpr std::uint32_t kExitWriteEnableE9 = 0x002;
constexpr std::uint32_t kExitExtendedAddress = 0x004;
constexpr std::uint32_t kExitBankRegister = 0x008;

std::uint32_t dword(const std::uint8_t* bytes, std::size_t index) {
  const std::uint8_t* p = bytes + 4 * index;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void putDword(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

SfdpParameterHeader parameterAt(const std::uint8_t* p) {
  SfdpParameterHeader header;
  header.id = static_cast<std::uint16_t>(std::uint16_t{p[7]} << 8 | p[0]);
  header.minor = p[1];
  header.major = p[2];
  header.dwords = p[3];
  header.address = std::uint32_t{p[4]} | std::uint32_t{p[5]} << 8 | std::uint32_t{p[6]} << 16;
  return header;
}

SfdpEraseType eraseTypeOf(std::uint32_t bits16) {
  unsigned exponent = bits16 & 0xFF;
  if (exponent == 0 || exponent > 31) return {};
  return {std::uint32_t{1} << exponent, static_cast<std::uint8_t>(bits16 >> 8)};
}

// The erase types a row's addressed commands make, smallest first, one a size.
std::array<SfdpEraseType, 4> eraseTypesOf(const ChipInfo& chip) {
  std::array<SfdpEraseType, 4> types{};
  std::size_t n = 0;
  for (const EraseCommand& command : chip.erase) {
    if (command.opcode == 0 || command.size == 0 || !std::has_single_bit(command.size)) continue;
    bool known = std::any_of(types.begin(), types.begin() + n,
                             [&](const SfdpEraseType& t) { return t.size == command.size; });
    if (known || n == types.size()) continue;
    types[n++] = {command.size, command.opcode};
  }
  // Smallest first (a few lists name a larger size before a smaller one).
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = i; j > 0 && types[j].size < types[j - 1].size; --j) {
      std::swap(types[j], types[j - 1]);
    }
  }
  return types;
}

std::uint32_t eraseTypeBits(const SfdpEraseType& type) {
  if (type.size == 0) return 0xFF00;  // size 0: no such type
  return static_cast<std::uint32_t>(std::bit_width(type.size) - 1) | std::uint32_t{type.opcode} << 8;
}

const EraseCommand* commandOfSize(const ChipInfo& chip, std::uint32_t size, std::uint8_t opcode) {
  for (const EraseCommand& command : chip.erase) {
    if (command.opcode == opcode && command.size == size) return &command;
  }
  return nullptr;
}

}  // namespace

std::optional<SfdpHeader> parseSfdpHeader(const std::uint8_t* bytes, std::size_t n) {
  if (n < kSfdpHeaderBytes || dword(bytes, 0) != kSignature) return std::nullopt;
  // The first parameter header is the basic table's (id 0xFF00).
  SfdpParameterHeader basic = parameterAt(bytes + 8);
  if (basic.id != kSfdpBasicTable || basic.major != 0x01) return std::nullopt;
  SfdpHeader header;
  header.tableDwords = basic.dwords;
  header.tableAddress = basic.address;
  if (header.tableDwords < 2) return std::nullopt;
  return header;
}

std::size_t sfdpHeadersBytes(const std::uint8_t* bytes, std::size_t n) {
  if (n < 8 || dword(bytes, 0) != kSignature) return 0;
  return 8 + 8 * (std::size_t{bytes[6]} + 1);
}

std::vector<SfdpParameterHeader> parseSfdpParameterHeaders(const std::uint8_t* bytes,
                                                           std::size_t n) {
  std::vector<SfdpParameterHeader> headers;
  std::size_t want = sfdpHeadersBytes(bytes, n);
  if (want == 0) return headers;
  for (std::size_t at = 8; at + 8 <= std::min(n, want); at += 8) {
    headers.push_back(parameterAt(bytes + at));
  }
  return headers;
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
  if (dwords >= 9) {
    std::uint32_t types12 = dword(bytes, 7);
    std::uint32_t types34 = dword(bytes, 8);
    facts.eraseTypes = {eraseTypeOf(types12 & 0xFFFF), eraseTypeOf(types12 >> 16),
                        eraseTypeOf(types34 & 0xFFFF), eraseTypeOf(types34 >> 16)};
  }
  if (dwords >= 11) {
    unsigned exponent = (dword(bytes, 10) >> 4) & 0xF;
    if (exponent >= 3) facts.pageSize = 1u << exponent;
  }
  if (dwords >= 16) {
    std::uint32_t enter = dword(bytes, 15) >> 24;
    facts.enterWithB7 = (enter & kEnterB7) != 0;
    facts.enterWithWriteEnableB7 = (enter & kEnterWriteEnableB7) != 0;
    facts.enterWithExtendedAddressRegister = (enter & kEnterExtendedAddress) != 0;
    facts.enterWithBankRegister = (enter & kEnterBankRegister) != 0;
    facts.dedicatedFourByteInstructions = (enter & kEnterDedicated) != 0;
    facts.alwaysFourByte = (enter & kEnterAlways) != 0;
  }
  return facts;
}

std::optional<SfdpFourByteFacts> parseSfdpFourByteTable(const std::uint8_t* bytes,
                                                        std::size_t n) {
  if (n < 4 * kFourByteTableDwords) return std::nullopt;
  std::uint32_t support = dword(bytes, 0);
  std::uint32_t opcodes = dword(bytes, 1);
  SfdpFourByteFacts facts;
  facts.read13 = (support & (1u << 0)) != 0;
  facts.fastRead0C = (support & (1u << 1)) != 0;
  facts.program12 = (support & (1u << 6)) != 0;
  for (std::size_t type = 0; type < 4; ++type) {
    facts.eraseSupported[type] = (support & (1u << (9 + type))) != 0;
    facts.eraseOpcodes[type] = static_cast<std::uint8_t>(opcodes >> (8 * type));
  }
  return facts;
}

std::vector<std::uint8_t> buildSfdp(const ChipInfo& chip) {
  const bool fourByteTable = chip.fourByte.native && chip.size > spi25::kThreeByteLimit;
  std::vector<std::uint8_t> bytes(
      kFourByteTableAddress + (fourByteTable ? 4 * kFourByteTableDwords : 0), 0xFF);
  putDword(bytes, 0, kSignature);
  // Revision 1.6 (JESD216B), one or two parameter headers, 0xFF access protocol.
  bytes[4] = 0x06;
  bytes[5] = 0x01;
  bytes[6] = fourByteTable ? 0x01 : 0x00;
  bytes[7] = 0xFF;
  const std::uint8_t basic[8] = {0x00, 0x06, 0x01, kTableDwords, kTableAddress, 0x00, 0x00, 0xFF};
  std::copy(basic, basic + 8, bytes.begin() + 8);
  if (fourByteTable) {
    const std::uint8_t table[8] = {0x84, 0x00, 0x01, kFourByteTableDwords,
                                   static_cast<std::uint8_t>(kFourByteTableAddress), 0x00, 0x00, 0xFF};
    std::copy(table, table + 8, bytes.begin() + 16);
  }

  const std::size_t table = kTableAddress;
  const std::array<SfdpEraseType, 4> types = eraseTypesOf(chip);
  const EraseCommand* sector = commandOfSize(chip, spi25::kSectorSize, spi25::kSectorErase);
  bool large = chip.size > spi25::kThreeByteLimit;
  std::uint32_t addressBytes = large ? 1u : 0u;  // "3 or 4" above 16 MiB
  // Reserved bits 31:23 set; no dual or quad reads, the model answers 03h and 0Bh.
  std::uint32_t first = 0xFF800000u | 0x4u | addressBytes << 17;
  first |= sector != nullptr ? 0x1u | std::uint32_t{sector->opcode} << 8 : 0x3u | 0xFF00u;
  putDword(bytes, table + 0, first);
  std::uint64_t bits = chip.size * 8;
  putDword(bytes, table + 4,
           bits > 0x80000000ull
               ? 0x80000000u | static_cast<std::uint32_t>(std::bit_width(bits) - 1)
               : static_cast<std::uint32_t>(bits - 1));
  putDword(bytes, table + 8, 0);            // 1-4-4, 1-1-4 reads: none
  putDword(bytes, table + 12, 0);           // 1-1-2, 1-2-2 reads: none
  putDword(bytes, table + 16, 0xFFFFFFEEu); // 2-2-2, 4-4-4 reads: none
  putDword(bytes, table + 20, 0x0000FFFFu);
  putDword(bytes, table + 24, 0x0000FFFFu);
  putDword(bytes, table + 28, eraseTypeBits(types[0]) | eraseTypeBits(types[1]) << 16);
  putDword(bytes, table + 32, eraseTypeBits(types[2]) | eraseTypeBits(types[3]) << 16);
  unsigned pageExponent = static_cast<unsigned>(std::bit_width(chip.pageSize) - 1);
  putDword(bytes, table + 40, 0xFFFFFF0Fu | pageExponent << 4);
  std::uint32_t enter = 0;
  std::uint32_t exit = 0;
  if (large && chip.fourByte.mode) {
    enter |= chip.fourByte.modeNeedsWriteEnable ? kEnterWriteEnableB7 : kEnterB7;
    exit |= chip.fourByte.modeNeedsWriteEnable ? kExitWriteEnableE9 : kExitE9;
  }
  if (large && chip.fourByte.bankWrite == spi25::kExtendedAddressWrite) {
    enter |= kEnterExtendedAddress;
    exit |= kExitExtendedAddress;
  } else if (large && chip.fourByte.bankWrite == spi25::kWriteBank) {
    enter |= kEnterBankRegister;
    exit |= kExitBankRegister;
  }
  if (fourByteTable) enter |= kEnterDedicated;
  putDword(bytes, table + 60, enter << 24 | exit << 14 | 0x3FFFu);

  if (fourByteTable) {
    std::uint32_t support = 0x1u | 0x2u | 0x40u;  // 13h, 0Ch, 12h
    std::uint32_t opcodes = 0xFFFFFFFFu;
    for (std::size_t type = 0; type < types.size(); ++type) {
      if (types[type].size == 0) continue;
      const EraseCommand* command = commandOfSize(chip, types[type].size, types[type].opcode);
      if (command == nullptr || command->opcode4 == 0) continue;
      support |= 1u << (9 + type);
      opcodes = (opcodes & ~(0xFFu << (8 * type))) | std::uint32_t{command->opcode4} << (8 * type);
    }
    putDword(bytes, kFourByteTableAddress, support);
    putDword(bytes, kFourByteTableAddress + 4, opcodes);
  }
  return bytes;
}

}  // namespace brevix::chips
