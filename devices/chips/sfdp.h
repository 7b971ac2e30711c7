// The Serial Flash Discoverable Parameters (5Ah) that a chip describes
// itself with (JESD216): the header, the basic flash parameter table as far
// as a programmer needs it (size, page size, erase types, address bytes and
// how 4-byte addressing is entered) and the 4-byte address instruction
// table (which commands take a 4-byte address, and their erase opcodes).
#pragma once

#include <array>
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

// One parameter header: which table, where, how long.
struct SfdpParameterHeader {
  std::uint16_t id = 0;        // FF00h: basic table, FF84h: 4-byte address instructions
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::size_t dwords = 0;
  std::uint32_t address = 0;
};

inline constexpr std::uint16_t kSfdpBasicTable = 0xFF00;
inline constexpr std::uint16_t kSfdpFourByteTable = 0xFF84;

// An erase type of the basic table (DWORDs 8 and 9): a command that erases
// `size` bytes, aligned.
struct SfdpEraseType {
  std::uint32_t size = 0;  // 0: the type does not exist
  std::uint8_t opcode = 0;
};

struct SfdpFacts {
  std::uint64_t size = 0;
  std::uint32_t pageSize = 256;
  std::uint8_t sectorEraseOpcode = 0;  // 4 KiB erase, 0 if none
  bool fourByteAddresses = false;      // the chip takes 4-byte addresses
  bool threeByteAddresses = true;
  // How 4-byte addressing is entered (DWORD 16, bits 31:24).
  bool enterWithB7 = false;
  bool enterWithWriteEnableB7 = false;
  bool enterWithExtendedAddressRegister = false;  // C5h/C8h
  bool enterWithBankRegister = false;             // 17h/16h, bit 7 set
  bool dedicatedFourByteInstructions = false;     // 13h, 12h, 21h ...: see the 4-byte table
  bool alwaysFourByte = false;
  // Erase types 1..4; empty where the table is too short to tell.
  std::array<SfdpEraseType, 4> eraseTypes{};
};

// The 4-byte address instruction table (FF84h).
struct SfdpFourByteFacts {
  bool read13 = false;
  bool fastRead0C = false;
  bool program12 = false;
  // Whether erase type 1..4 has a 4-byte command, and its opcode.
  std::array<bool, 4> eraseSupported{};
  std::array<std::uint8_t, 4> eraseOpcodes{};
};

// Bytes a host reads from address 0 to find the basic table.
inline constexpr std::size_t kSfdpHeaderBytes = 16;
// Most of the basic table a host reads (JESD216B: 16 double words).
inline constexpr std::size_t kSfdpTableBytes = 64;
// The most parameter headers there can be (the count is one byte).
inline constexpr std::size_t kSfdpMostParameterHeaders = 256;

// From the first kSfdpHeaderBytes bytes; null without the "SFDP" signature
// or a basic table.
std::optional<SfdpHeader> parseSfdpHeader(const std::uint8_t* bytes, std::size_t n);
// Bytes from address 0 that hold every parameter header, from the first 8;
// 0 without the "SFDP" signature.
std::size_t sfdpHeadersBytes(const std::uint8_t* bytes, std::size_t n);
// Every parameter header in `bytes` (read from address 0), in order; empty
// without the signature. Headers past `n` are left out.
std::vector<SfdpParameterHeader> parseSfdpParameterHeaders(const std::uint8_t* bytes, std::size_t n);
// From the basic table; null when it tells no sane size.
std::optional<SfdpFacts> parseSfdpTable(const std::uint8_t* bytes, std::size_t n);
// From the 4-byte address instruction table; null when shorter than its two
// double words.
std::optional<SfdpFourByteFacts> parseSfdpFourByteTable(const std::uint8_t* bytes, std::size_t n);

// The SFDP area a chip of that row answers (the simulator's): the basic
// table, and the 4-byte table where the part has native 4-byte commands.
std::vector<std::uint8_t> buildSfdp(const ChipInfo& chip);

}  // namespace brevix::chips
