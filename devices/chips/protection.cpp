#include "devices/chips/protection.h"

#include <algorithm>

#include "devices/chips/spi25_commands.h"

namespace brevix::chips {
namespace {

constexpr std::uint8_t k05 = spi25::kReadStatus;
constexpr std::uint8_t k35 = spi25::kReadStatus2;
constexpr std::uint8_t k15 = spi25::kReadStatus3;
constexpr std::uint8_t kNone = 0;
constexpr std::uint64_t k64K = 64 * 1024;
constexpr std::uint64_t k4K = 4 * 1024;
constexpr std::uint32_t kMaxSectorSteps = 4;  // 4, 8, 16, 32 KiB

constexpr std::uint32_t bit(std::uint8_t n) { return n == kNoBit ? 0 : std::uint32_t{1} << n; }

}  // namespace

// Bit layouts from the status-register tables of the datasheets named.

// W25Q128JV (and W25Q16..64JV/FV/BV): SR1 BUSY WEL BP0 BP1 BP2 TB SEC SRP0;
// SR2 SRP1 QE R LB1 LB2 LB3 CMP SUS. GD25Q64C, XM25QH128C, BY25Q64AS,
// ZB25VQ64 and P25Q32SH share it.
const ProtectionLayout kWinbondLayout{
    "W25Q", 2, {k05, k35, kNone}, StatusWrite::AllRegisters, true,
    {2, 3, 4, kNoBit, kNoBit}, 5, 6, 14, 64,
    0x00FC | 0x4300,
    {"BUSY", "WEL", "BP0", "BP1", "BP2", "TB", "SEC", "SRP0",
     "SRP1", "QE", "", "LB1", "LB2", "LB3", "CMP", "SUS",
     "", "", "", "", "", "", "", ""}};

// W25Q256JV: SR1 BUSY WEL BP0 BP1 BP2 BP3 TB SRP0; SR2 as above; SR3 ADS
// ADP WPS . . DRV0 DRV1 .
const ProtectionLayout kWinbond4BpLayout{
    "W25Q256", 3, {k05, k35, k15}, StatusWrite::AllRegisters, true,
    {2, 3, 4, 5, kNoBit}, 6, kNoBit, 14, 0,
    0x00FC | 0x4300,
    {"BUSY", "WEL", "BP0", "BP1", "BP2", "BP3", "TB", "SRP0",
     "SRP1", "QE", "", "LB1", "LB2", "LB3", "CMP", "SUS",
     "ADS", "ADP", "WPS", "", "", "DRV0", "DRV1", ""}};

// W25X16/32/64: BUSY WEL BP0 BP1 BP2 TB . SRP.
const ProtectionLayout kW25xLayout{
    "W25X", 1, {k05, kNone, kNone}, StatusWrite::FirstRegister, false,
    {2, 3, 4, kNoBit, kNoBit}, 5, kNoBit, kNoBit, 64,
    0x00BC,
    {"BUSY", "WEL", "BP0", "BP1", "BP2", "TB", "", "SRP"}};

// M25P16/M25P64, EN25F, S25FL-A/P: WIP WEL BP0 BP1 BP2 . . SRWD.
const ProtectionLayout kBp3Layout{
    "BP0-BP2", 1, {k05, kNone, kNone}, StatusWrite::FirstRegister, false,
    {2, 3, 4, kNoBit, kNoBit}, kNoBit, kNoBit, kNoBit, 0,
    0x009C,
    {"WIP", "WEL", "BP0", "BP1", "BP2", "", "", "SRWD"}};

// EN25QH128, IS25LP128: WIP WEL BP0 BP1 BP2 BP3 QE SRWD.
const ProtectionLayout kBp4Layout{
    "BP0-BP3", 1, {k05, kNone, kNone}, StatusWrite::FirstRegister, false,
    {2, 3, 4, 5, kNoBit}, kNoBit, kNoBit, kNoBit, 0,
    0x00FC,
    {"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "QE", "SRWD"}};

// MX25L12835F, MX25L25645G: SR WIP WEL BP0 BP1 BP2 BP3 QE SRWD; the
// configuration register (15h) holds TB as a one-time bit, left alone.
const ProtectionLayout kMacronixLayout{
    "MX25L", 2, {k05, k15, kNone}, StatusWrite::FirstRegister, false,
    {2, 3, 4, 5, kNoBit}, kNoBit, kNoBit, kNoBit, 0,
    0x00FC,
    {"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "QE", "SRWD",
     "ODS0", "ODS1", "", "TB", "", "", "DC0", "DC1"}};

// N25Q128A, MT25QL256: WIP WEL BP0 BP1 BP2 TB BP3 SRWD.
const ProtectionLayout kMicronLayout{
    "N25Q", 1, {k05, kNone, kNone}, StatusWrite::FirstRegister, false,
    {2, 3, 4, 6, kNoBit}, 5, kNoBit, kNoBit, 0,
    0x00FC,
    {"WIP", "WEL", "BP0", "BP1", "BP2", "TB", "BP3", "SRWD"}};

// S25FL128S/256S: SR1 WIP WEL BP0 BP1 BP2 E_ERR P_ERR SRWD. TBPROT sits in
// the configuration register as a one-time bit and is not read here.
const ProtectionLayout kSpansionLayout{
    "S25FL-S", 1, {k05, kNone, kNone}, StatusWrite::FirstRegister, false,
    {2, 3, 4, kNoBit, kNoBit}, kNoBit, kNoBit, kNoBit, 64,
    0x009C,
    {"WIP", "WEL", "BP0", "BP1", "BP2", "E_ERR", "P_ERR", "SRWD"}};

// SST25VF016B: BUSY WEL BP0 BP1 BP2 BP3 AAI BPL; written after EWSR (50h).
const ProtectionLayout kSstLayout{
    "SST25VF", 1, {k05, kNone, kNone}, StatusWrite::Sst, false,
    {2, 3, 4, kNoBit, kNoBit}, kNoBit, kNoBit, kNoBit, 0,
    0x00BC,
    {"BUSY", "WEL", "BP0", "BP1", "BP2", "BP3", "AAI", "BPL"}};

std::uint32_t blockProtectField(const ProtectionLayout& layout, std::uint32_t status) {
  std::uint32_t field = 0;
  for (std::size_t i = 0; i < layout.bp.size() && layout.bp[i] != kNoBit; ++i) {
    if (status & bit(layout.bp[i])) field |= std::uint32_t{1} << i;
  }
  return field;
}

std::uint32_t blockProtectMax(const ProtectionLayout& layout) {
  std::uint32_t bits = 0;
  while (bits < layout.bp.size() && layout.bp[bits] != kNoBit) ++bits;
  return (std::uint32_t{1} << bits) - 1;
}

ByteRange protectedRange(const ProtectionLayout& layout, std::uint32_t status,
                         std::uint64_t chipSize) {
  std::uint32_t field = blockProtectField(layout, status);
  std::uint64_t portion = 0;
  if (field == blockProtectMax(layout)) {
    portion = chipSize;
  } else if (field != 0 && (status & bit(layout.sec)) != 0) {
    portion = k4K << (std::min(field, kMaxSectorSteps) - 1);
  } else if (field != 0) {
    std::uint64_t first = k64K;
    if (layout.firstPortionDivisor != 0) {
      first = std::max(first, chipSize / layout.firstPortionDivisor);
    }
    // Past the chip size the doubling has already covered it all.
    portion = field - 1 >= 40 ? chipSize : std::min(chipSize, first << (field - 1));
  }
  portion = std::min(portion, chipSize);
  bool bottom = (status & bit(layout.tb)) != 0;
  ByteRange range = bottom ? ByteRange{0, portion} : ByteRange{chipSize - portion, chipSize};
  if ((status & bit(layout.cmp)) == 0) return range;
  // The complement of a portion at one end is the rest, at the other end.
  if (bottom) return {portion, chipSize};
  return {0, chipSize - portion};
}

std::uint32_t protectionBits(const ProtectionLayout& layout) {
  std::uint32_t mask = bit(layout.cmp);
  for (std::uint8_t b : layout.bp) mask |= bit(b);
  return mask;
}

std::uint32_t withoutProtection(const ProtectionLayout& layout, std::uint32_t status) {
  return status & ~protectionBits(layout);
}

}  // namespace brevix::chips
