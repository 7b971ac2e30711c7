// Identification: the JEDEC id (with AMIC's 7Fh before it) from the chip
// table, the size SFDP tells where parts of several sizes share an id; a
// chip the table lacks from its SFDP (size, page, erase types, how it is
// reached past 16 MiB); an old part from its RES signature.
#include <algorithm>

#include "devices/chips/spi25_commands.h"
#include "devices/ostrave/spi_flash.h"

namespace brevix::ostrave {
namespace {

// 9Fh's answer: the three bytes of the id; after a 7Fh continuation byte
// (AMIC), one more.
constexpr std::size_t kIdBytes = 3;
constexpr std::size_t kContinuedIdBytes = 4;
constexpr std::uint8_t kContinuation = 0x7F;
// The SFDP header and the parameter headers after it a first read takes:
// room for eight; a chip with more is read again.
constexpr std::size_t kFirstHeadersBytes = 8 + 8 * 8;
constexpr std::uint8_t kFirstSignature = 0x10;  // 64 KiB
constexpr std::uint8_t kLastSignature = 0x17;   // 16 MiB

std::uint32_t idAt(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
}

// Parts of several sizes behind the id: only SFDP can pick one.
bool sizesShareId(const chips::ChipInfo& row) {
  for (const chips::ChipInfo& other : chips::chipsWithId(row.jedecId)) {
    if (!other.namedOnly && other.idContinuation == row.idContinuation && other.size != row.size) {
      return true;
    }
  }
  return false;
}

// The erases a chip the table lacks has: its SFDP erase types, smallest
// first, with their 4-byte twins from the 4-byte table, then C7h, which
// SFDP does not name but every 25-series part has. Without erase types,
// the 4 KiB erase the table's first word names, else the common set.
chips::EraseCommands erasesOf(const chips::SfdpFacts& basic,
                              const std::optional<chips::SfdpFourByteFacts>& fourByte) {
  chips::EraseCommands erase{};
  std::size_t n = 0;
  std::array<std::size_t, 4> order{0, 1, 2, 3};
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return basic.eraseTypes[a].size < basic.eraseTypes[b].size;
  });
  for (std::size_t type : order) {
    const chips::SfdpEraseType& t = basic.eraseTypes[type];
    if (t.size == 0 || t.opcode == 0 || t.opcode == 0xFF) continue;
    std::uint8_t opcode4 = 0;
    if (fourByte && fourByte->eraseSupported[type]) opcode4 = fourByte->eraseOpcodes[type];
    erase[n++] = {.opcode = t.opcode, .size = t.size, .opcode4 = opcode4};
  }
  if (n == 0 && basic.sectorEraseOpcode != 0 && basic.sectorEraseOpcode != 0xFF) {
    erase[n++] = {.opcode = basic.sectorEraseOpcode, .size = spi25::kSectorSize};
  }
  if (n == 0) return chips::kCommonErase;
  erase[n] = {.opcode = spi25::kChipErase, .size = 0};
  return erase;
}

// How a chip the table lacks is reached above 16 MiB, as its SFDP says;
// nothing where it names no way (three bytes then reach its first 16 MiB).
chips::FourByteAddressing fourByteOf(const chips::SfdpFacts& basic,
                                     const std::optional<chips::SfdpFourByteFacts>& fourByte) {
  chips::FourByteAddressing way{};
  way.native = fourByte && fourByte->fastRead0C && fourByte->program12;
  way.mode = basic.enterWithB7 || basic.enterWithWriteEnableB7 || basic.alwaysFourByte;
  way.modeNeedsWriteEnable = basic.enterWithWriteEnableB7 && !basic.enterWithB7;
  // A write enable before the register write does no harm where none is needed.
  if (basic.enterWithExtendedAddressRegister) {
    way.bankWrite = spi25::kExtendedAddressWrite;
    way.bankRead = spi25::kExtendedAddressRead;
    way.bankNeedsWriteEnable = true;
  } else if (basic.enterWithBankRegister) {
    way.bankWrite = spi25::kWriteBank;
    way.bankRead = spi25::kReadBank;
    way.bankNeedsWriteEnable = true;
  }
  return way;
}

chips::ChipInfo unknownPart(std::uint32_t jedecId, std::uint64_t size, std::uint8_t signature) {
  chips::ChipInfo info{};
  info.maker = "";
  info.name = "";
  info.jedecId = jedecId;
  info.size = size;
  info.pageSize = spi25::kPageSize;
  info.signature = signature;
  info.sfdp = false;
  info.write = chips::WriteMode::Page;
  info.protection = &chips::kBp3Layout;
  info.timings = &chips::kDefaultTimings;
  return info;
}

}  // namespace

chips::ChipInfo SpiFlash::fromSfdp(std::uint32_t jedecId, const Sfdp& sfdp) {
  chips::ChipInfo info = unknownPart(jedecId, sfdp.basic.size, kFloatingBus);
  info.pageSize = sfdp.basic.pageSize;
  info.sfdp = true;
  info.erase = erasesOf(sfdp.basic, sfdp.fourByte);
  if (sfdp.basic.size > spi25::kThreeByteLimit) info.fourByte = fourByteOf(sfdp.basic, sfdp.fourByte);
  return info;
}

std::optional<FlashChip> SpiFlash::identify() {
  std::array<std::uint8_t, kContinuedIdBytes> id{};
  const std::uint8_t command = spi25::kJedecId;
  link_.queue(&command, 1, id.data(), kIdBytes);
  if (!link_.flush()) return std::nullopt;
  std::size_t idBytes = kIdBytes;
  if (id[0] == kContinuation) {
    idBytes = kContinuedIdBytes;
    link_.queue(&command, 1, id.data(), idBytes);
    if (!link_.flush()) return std::nullopt;
  }
  FlashChip chip;
  chip.answer = idAt(id.data());
  chip.jedecId = chip.answer;
  if (id[0] == 0x00 || id[0] == kFloatingBus) {
    // Old parts without 9Fh: their electronic signature is the size code.
    const std::uint8_t res[] = {spi25::kSignature, 0xFF, 0xFF, 0xFF};
    std::uint8_t signature = kFloatingBus;
    if (!transact(link_, res, sizeof res, &signature, 1)) return std::nullopt;
    if (signature < kFirstSignature || signature > kLastSignature) return std::nullopt;
    chip.jedecId = 0;
    chip.answer = idAt(id.data());
    chip.source = FlashChip::Source::Signature;
    chip.info = unknownPart(0, std::uint64_t{1} << (signature + 1), signature);
    return chip;
  }
  if (const chips::ChipInfo* row = chips::findChipByIdBytes(id.data(), idBytes)) {
    chip.jedecId = row->jedecId;
    chip.info = *row;
    chip.source = FlashChip::Source::Table;
    if (row->sfdp && sizesShareId(*row)) {
      auto sfdp = readSfdp();
      if (link_.failed()) return std::nullopt;
      const chips::ChipInfo* sized = sfdp ? chips::findChip(row->jedecId, sfdp->basic.size) : nullptr;
      if (sized != nullptr) chip.info = *sized;
    }
    return chip;
  }
  if (auto sfdp = readSfdp()) {
    chip.info = fromSfdp(chip.jedecId, *sfdp);
    chip.source = FlashChip::Source::Sfdp;
    return chip;
  }
  if (link_.failed()) return std::nullopt;
  chip.info = unknownPart(chip.jedecId, 0, kFloatingBus);
  chip.source = FlashChip::Source::IdOnly;
  return chip;
}

// The header and the parameter headers, then the basic table and the
// 4-byte table in one exchange.
std::optional<SpiFlash::Sfdp> SpiFlash::readSfdp() {
  auto readAt = [&](std::uint32_t address, std::uint8_t* into, std::size_t n) {
    const std::uint8_t command[] = {spi25::kReadSfdp, static_cast<std::uint8_t>(address >> 16),
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address), 0xFF};
    link_.queue(command, sizeof command, into, n);
  };
  std::vector<std::uint8_t> headers(kFirstHeadersBytes);
  readAt(0, headers.data(), headers.size());
  if (!link_.flush()) return std::nullopt;
  auto where = chips::parseSfdpHeader(headers.data(), headers.size());
  if (!where) return std::nullopt;
  std::size_t all = chips::sfdpHeadersBytes(headers.data(), headers.size());
  if (all > headers.size()) {
    headers.resize(all);
    readAt(0, headers.data(), headers.size());
    if (!link_.flush()) return std::nullopt;
  }
  std::optional<chips::SfdpParameterHeader> fourByteTable;
  for (const chips::SfdpParameterHeader& header :
       chips::parseSfdpParameterHeaders(headers.data(), headers.size())) {
    if (header.id == chips::kSfdpFourByteTable && header.major == 0x01 && header.dwords >= 2) {
      fourByteTable = header;
      break;
    }
  }
  std::vector<std::uint8_t> basic(std::min(chips::kSfdpTableBytes, where->tableDwords * 4));
  std::array<std::uint8_t, 8> instructions{};
  readAt(where->tableAddress, basic.data(), basic.size());
  if (fourByteTable) readAt(fourByteTable->address, instructions.data(), instructions.size());
  if (!link_.flush()) return std::nullopt;
  auto facts = chips::parseSfdpTable(basic.data(), basic.size());
  if (!facts) return std::nullopt;
  Sfdp sfdp{*facts, std::nullopt};
  if (fourByteTable) sfdp.fourByte = chips::parseSfdpFourByteTable(instructions.data(), instructions.size());
  return sfdp;
}

}  // namespace brevix::ostrave
