#include "devices/chips/chip_table.h"

#include <algorithm>
#include <array>
#include <bit>

namespace brevix::chips {
namespace {

constexpr std::uint64_t KiB(std::uint64_t n) { return n * 1024; }
constexpr std::uint64_t MiB(std::uint64_t n) { return n * 1024 * 1024; }
constexpr std::uint32_t kMs = 1000;
constexpr std::uint32_t kS = 1000 * 1000;

// ---- busy times ---------------------------------------------------------------------
//
// Winbond's JV datasheets (W25Q16JV .. W25Q256JV, AC electrical
// characteristics) give the same page, sector, block and status times for
// every size; only the chip erase grows with the size.
constexpr ChipTimings jv(std::uint32_t chipEraseTypS, std::uint32_t chipEraseMaxS,
                         const char* source) {
  return {{400, 3 * kMs}, {45 * kMs, 400 * kMs}, {150 * kMs, 2000 * kMs},
          {chipEraseTypS * kS, chipEraseMaxS * kS}, {10 * kMs, 15 * kMs}, source};
}

constexpr ChipTimings kW25Q16JV = jv(5, 25, "W25Q16JV datasheet, AC electrical characteristics");
constexpr ChipTimings kW25Q32JV = jv(10, 50, "W25Q32JV datasheet, AC electrical characteristics");
constexpr ChipTimings kW25Q128JV =
    jv(40, 200, "W25Q128JV datasheet, AC electrical characteristics");
constexpr ChipTimings kW25Q256JV =
    jv(80, 400, "W25Q256JV datasheet, AC electrical characteristics");
constexpr ChipTimings kW25Q512JV =
    jv(160, 800, "W25Q256JV datasheet figures; chip erase scaled by size (not checked)");
constexpr ChipTimings kW25Q01JV =
    jv(320, 1600, "W25Q256JV datasheet figures; chip erase scaled by size (not checked)");

// SST25VF016B datasheet S71271: byte/word program 7 us typical, 10 us
// maximum; sector and block erase 18/25 ms; chip erase 35/50 ms. It gives
// no busy time for a status write, so the program time stands in.
constexpr ChipTimings kSst25vfB{{7, 10}, {18 * kMs, 25 * kMs}, {18 * kMs, 25 * kMs},
                                {35 * kMs, 50 * kMs}, {7, 10},
                                "SST25VF016B datasheet S71271 (the other B parts assumed alike)"};

// For the rows without figures of their own: the W25Q64JV's (the default
// the timed CH341A model names), with the chip erase scaled by size.
constexpr const char* kAssumedSource =
    "assumed: W25Q64JV datasheet figures, chip erase scaled by size (own datasheet not checked)";

constexpr ChipTimings assumedFor(std::uint64_t size) {
  std::uint64_t eighths = std::max<std::uint64_t>(1, size / KiB(64));  // 8 MiB is 128
  return {{400, 3 * kMs}, {45 * kMs, 400 * kMs}, {150 * kMs, 2000 * kMs},
          {static_cast<std::uint32_t>(20 * eighths * kS / 128),
           static_cast<std::uint32_t>(100 * eighths * kS / 128)},
          {10 * kMs, 15 * kMs}, kAssumedSource};
}

constexpr std::size_t kAssumedSizes = 12;  // 64 KiB .. 128 MiB
constexpr std::array<ChipTimings, kAssumedSizes> kAssumed = [] {
  std::array<ChipTimings, kAssumedSizes> all{};
  for (std::size_t i = 0; i < kAssumedSizes; ++i) all[i] = assumedFor(KiB(64) << i);
  return all;
}();

constexpr const ChipTimings* assumed(std::uint64_t size) {
  std::size_t i = 0;
  while (i + 1 < kAssumedSizes && (KiB(64) << i) < size) ++i;
  return &kAssumed[i];
}

// ---- rows ---------------------------------------------------------------------------

constexpr FourByteAddressing kThreeByte{};
constexpr FourByteAddressing kNative{true, true, false, 0, 0, false};
// Two parts behind one id where only one has the native commands: the
// mode both have, entered after a write enable, which neither minds.
constexpr FourByteAddressing kModeAfterEnable{false, true, true, 0, 0, false};

// Electronic signature by the common rule: log2(size) - 1.
constexpr std::uint8_t signatureOf(std::uint64_t size) {
  return static_cast<std::uint8_t>(std::bit_width(size) - 2);
}
constexpr std::uint8_t kNoSignature = 0xFF;  // ABh only wakes the chip

constexpr ChipInfo chip(const char* maker, const char* name, std::uint32_t id, std::uint64_t size,
                        const ProtectionLayout& layout, bool sfdp,
                        const ChipTimings* timings = nullptr,
                        FourByteAddressing fourByte = kThreeByte) {
  return {maker, name, id, size, 256, signatureOf(size), sfdp, WriteMode::Page,
          fourByte, &layout, 0, timings != nullptr ? timings : assumed(size), {}};
}

constexpr ChipInfo withEraseFail(ChipInfo row, EraseFailFlag flag) {
  row.eraseFail = flag;
  return row;
}

// Macronix MX25L12835F and later: E_FAIL, bit 6 of the security register
// (2Bh), set by a failed erase and cleared by the next one.
constexpr EraseFailFlag kMacronixEraseFail{0x2B, 0x40, 0};
// Micron N25Q, MT25QL: the flag status register (70h) bit 5, kept until
// 50h clears it.
constexpr EraseFailFlag kMicronEraseFail{0x70, 0x20, 0x50};
// Spansion S25FL-S: E_ERR, bit 5 of SR1, kept (and the part busy) until
// 30h clears it.
constexpr EraseFailFlag kSpansionEraseFail{0x05, 0x20, 0x30};

constexpr ChipInfo withoutSignature(ChipInfo row) {
  row.signature = kNoSignature;
  return row;
}

// SST25VF0xxB: AAI word programming; BP0..BP2 come up set at power-on, so
// the whole chip is protected until the status register is written.
constexpr ChipInfo sst(const char* name, std::uint32_t id, std::uint64_t size, WriteMode write) {
  return {"SST", name, id, size, 256, static_cast<std::uint8_t>(id & 0xFF), false, write,
          kThreeByte, &kSstLayout, 0x1C, &kSst25vfB, {}};
}

constexpr const char* kWinbond = "Winbond";
constexpr const char* kMacronix = "Macronix";
constexpr const char* kGiga = "GigaDevice";
constexpr const char* kEon = "EON";
constexpr const char* kIssi = "ISSI";
constexpr const char* kXmc = "XMC";
constexpr const char* kXtx = "XTX";
constexpr const char* kSpansion = "Spansion";
constexpr const char* kMicron = "Micron";
constexpr const char* kSt = "ST";
constexpr const char* kZbit = "Zbit";
constexpr const char* kPuya = "Puya";
constexpr const char* kBoya = "Boya";

// The parts that tell a failed erase.
constexpr ChipInfo macronixF(const char* name, std::uint32_t id, std::uint64_t size,
                             FourByteAddressing fourByte = kThreeByte) {
  return withEraseFail(chip(kMacronix, name, id, size, kMacronixLayout, true, nullptr, fourByte),
                       kMacronixEraseFail);
}
constexpr ChipInfo spansionS(const char* name, std::uint32_t id, std::uint64_t size,
                             FourByteAddressing fourByte = kThreeByte) {
  return withEraseFail(chip(kSpansion, name, id, size, kSpansionLayout, true, nullptr, fourByte),
                       kSpansionEraseFail);
}
// Micron parts answer RES with nothing.
constexpr ChipInfo micron(const char* name, std::uint32_t id, std::uint64_t size,
                          FourByteAddressing fourByte = kThreeByte) {
  return withEraseFail(
      withoutSignature(chip(kMicron, name, id, size, kMicronLayout, true, nullptr, fourByte)),
      kMicronEraseFail);
}

// Ids, sizes, 4-byte support and status layouts as the public datasheets
// (and flashrom's chip list, for the ids) give them.
constexpr ChipInfo kChips[] = {
    chip(kWinbond, "W25X05", 0xEF3010, KiB(64), kW25xLayout, false),
    chip(kWinbond, "W25X10", 0xEF3011, KiB(128), kW25xLayout, false),
    chip(kWinbond, "W25X20", 0xEF3012, KiB(256), kW25xLayout, false),
    chip(kWinbond, "W25X40", 0xEF3013, KiB(512), kW25xLayout, false),
    chip(kWinbond, "W25X80", 0xEF3014, MiB(1), kW25xLayout, false),
    chip(kWinbond, "W25X16", 0xEF3015, MiB(2), kW25xLayout, false),
    chip(kWinbond, "W25X32", 0xEF3016, MiB(4), kW25xLayout, false),
    chip(kWinbond, "W25X64", 0xEF3017, MiB(8), kW25xLayout, false),
    chip(kWinbond, "W25Q20CL", 0xEF4012, KiB(256), kWinbondLayout, true),
    chip(kWinbond, "W25Q40CL", 0xEF4013, KiB(512), kWinbondLayout, true),
    chip(kWinbond, "W25Q80DV", 0xEF4014, MiB(1), kWinbondLayout, true),
    chip(kWinbond, "W25Q16JV", 0xEF4015, MiB(2), kWinbondLayout, true, &kW25Q16JV),
    chip(kWinbond, "W25Q32JV", 0xEF4016, MiB(4), kWinbondLayout, true, &kW25Q32JV),
    chip(kWinbond, "W25Q64JV", 0xEF4017, MiB(8), kWinbondLayout, true, &kDefaultTimings),
    chip(kWinbond, "W25Q128JV", 0xEF4018, MiB(16), kWinbondLayout, true, &kW25Q128JV),
    // W25Q256FV answers this id too and lacks the native program and erase.
    chip(kWinbond, "W25Q256JV", 0xEF4019, MiB(32), kWinbond4BpLayout, true, &kW25Q256JV,
         kModeAfterEnable),
    chip(kWinbond, "W25Q512JV", 0xEF4020, MiB(64), kWinbond4BpLayout, true, &kW25Q512JV,
         kNative),
    chip(kWinbond, "W25Q01JV", 0xEF4021, MiB(128), kWinbond4BpLayout, true, &kW25Q01JV,
         kNative),
    chip(kWinbond, "W25Q16JV-IM", 0xEF7015, MiB(2), kWinbondLayout, true, &kW25Q16JV),
    chip(kWinbond, "W25Q32JV-IM", 0xEF7016, MiB(4), kWinbondLayout, true, &kW25Q32JV),
    chip(kWinbond, "W25Q64JV-IM", 0xEF7017, MiB(8), kWinbondLayout, true, &kDefaultTimings),
    chip(kWinbond, "W25Q128JV-IM", 0xEF7018, MiB(16), kWinbondLayout, true, &kW25Q128JV),
    chip(kWinbond, "W25Q256JV-IM", 0xEF7019, MiB(32), kWinbond4BpLayout, true, &kW25Q256JV,
         kNative),
    chip(kWinbond, "W25Q512JV-IM", 0xEF7020, MiB(64), kWinbond4BpLayout, true, &kW25Q512JV,
         kNative),

    chip(kMacronix, "MX25L4006E", 0xC22013, KiB(512), kBp3Layout, false),
    chip(kMacronix, "MX25L8006E", 0xC22014, MiB(1), kBp3Layout, false),
    chip(kMacronix, "MX25L1606E", 0xC22015, MiB(2), kMacronixLayout, false),
    chip(kMacronix, "MX25L3206E", 0xC22016, MiB(4), kMacronixLayout, false),
    chip(kMacronix, "MX25L6406E", 0xC22017, MiB(8), kMacronixLayout, false),
    macronixF("MX25L12835F", 0xC22018, MiB(16)),
    macronixF("MX25L25645G", 0xC22019, MiB(32), kNative),
    macronixF("MX25L51245G", 0xC2201A, MiB(64), kNative),
    macronixF("MX66L1G45G", 0xC2201B, MiB(128), kNative),

    chip(kGiga, "GD25Q10", 0xC84011, KiB(128), kWinbondLayout, false),
    chip(kGiga, "GD25Q20", 0xC84012, KiB(256), kWinbondLayout, false),
    chip(kGiga, "GD25Q40", 0xC84013, KiB(512), kWinbondLayout, false),
    chip(kGiga, "GD25Q80", 0xC84014, MiB(1), kWinbondLayout, true),
    chip(kGiga, "GD25Q16", 0xC84015, MiB(2), kWinbondLayout, true),
    chip(kGiga, "GD25Q32", 0xC84016, MiB(4), kWinbondLayout, true),
    chip(kGiga, "GD25Q64", 0xC84017, MiB(8), kWinbondLayout, true),
    chip(kGiga, "GD25Q128", 0xC84018, MiB(16), kWinbondLayout, true),
    chip(kGiga, "GD25Q256", 0xC84019, MiB(32), kWinbond4BpLayout, true, nullptr, kNative),

    chip(kEon, "EN25F80", 0x1C3114, MiB(1), kBp3Layout, false),
    chip(kEon, "EN25F16", 0x1C3115, MiB(2), kBp3Layout, false),
    chip(kEon, "EN25F32", 0x1C3116, MiB(4), kBp3Layout, false),
    chip(kEon, "EN25Q16", 0x1C3015, MiB(2), kBp4Layout, false),
    chip(kEon, "EN25Q32", 0x1C3016, MiB(4), kBp4Layout, false),
    chip(kEon, "EN25Q64", 0x1C3017, MiB(8), kBp4Layout, false),
    chip(kEon, "EN25Q128", 0x1C3018, MiB(16), kBp4Layout, false),
    chip(kEon, "EN25QH16", 0x1C7015, MiB(2), kBp4Layout, true),
    chip(kEon, "EN25QH32", 0x1C7016, MiB(4), kBp4Layout, true),
    chip(kEon, "EN25QH64", 0x1C7017, MiB(8), kBp4Layout, true),
    chip(kEon, "EN25QH128", 0x1C7018, MiB(16), kBp4Layout, true),

    chip(kIssi, "IS25LP016", 0x9D6015, MiB(2), kBp4Layout, true),
    chip(kIssi, "IS25LP032", 0x9D6016, MiB(4), kBp4Layout, true),
    chip(kIssi, "IS25LP064", 0x9D6017, MiB(8), kBp4Layout, true),
    chip(kIssi, "IS25LP128", 0x9D6018, MiB(16), kBp4Layout, true),
    chip(kIssi, "IS25LP256", 0x9D6019, MiB(32), kBp4Layout, true, nullptr, kNative),

    chip(kXmc, "XM25QH16C", 0x204015, MiB(2), kWinbondLayout, true),
    chip(kXmc, "XM25QH32C", 0x204016, MiB(4), kWinbondLayout, true),
    chip(kXmc, "XM25QH64C", 0x204017, MiB(8), kWinbondLayout, true),
    chip(kXmc, "XM25QH128C", 0x204018, MiB(16), kWinbondLayout, true),
    // Native read and program, but no native erase: the mode.
    chip(kXmc, "XM25QH256C", 0x204019, MiB(32), kWinbond4BpLayout, true, nullptr,
         kModeAfterEnable),

    chip(kXtx, "XT25F64B", 0x0B4017, MiB(8), kWinbondLayout, true),
    chip(kXtx, "XT25F128B", 0x0B4018, MiB(16), kWinbondLayout, true),

    chip(kSpansion, "S25FL004A", 0x010212, KiB(512), kBp3Layout, false),
    chip(kSpansion, "S25FL016A", 0x010214, MiB(2), kBp3Layout, false),
    chip(kSpansion, "S25FL032P", 0x010215, MiB(4), kBp3Layout, false),
    chip(kSpansion, "S25FL064P", 0x010216, MiB(8), kBp3Layout, false),
    chip(kSpansion, "S25FL116K", 0x014015, MiB(2), kWinbondLayout, true),
    chip(kSpansion, "S25FL132K", 0x014016, MiB(4), kWinbondLayout, true),
    chip(kSpansion, "S25FL164K", 0x014017, MiB(8), kWinbondLayout, true),
    // S25FL127S and S25FL129P answer this id too.
    spansionS("S25FL128S", 0x012018, MiB(16)),
    spansionS("S25FL256S", 0x010219, MiB(32), kNative),
    spansionS("S25FL512S", 0x010220, MiB(64), kNative),

    micron("N25Q032A", 0x20BA16, MiB(4)),
    micron("N25Q064A", 0x20BA17, MiB(8)),
    // MT25QL128 and MT25QL256 answer the N25Q ids.
    micron("N25Q128A", 0x20BA18, MiB(16)),
    micron("N25Q256A", 0x20BA19, MiB(32), kNative),
    micron("MT25QL512", 0x20BA20, MiB(64), kNative),
    chip(kSt, "M25P80", 0x202014, MiB(1), kBp3Layout, false),
    chip(kSt, "M25P16", 0x202015, MiB(2), kBp3Layout, false),
    chip(kSt, "M25P32", 0x202016, MiB(4), kBp3Layout, false),
    chip(kSt, "M25P64", 0x202017, MiB(8), kBp3Layout, false),
    chip(kSt, "M25P128", 0x202018, MiB(16), kBp3Layout, false),

    sst("SST25VF080B", 0xBF258E, MiB(1), WriteMode::SstAaiWord),
    sst("SST25VF016B", 0xBF2541, MiB(2), WriteMode::SstAaiWord),
    sst("SST25VF032B", 0xBF254A, MiB(4), WriteMode::SstAaiWord),
    sst("SST25VF064C", 0xBF254B, MiB(8), WriteMode::Page),

    chip(kZbit, "ZB25VQ16", 0x5E4015, MiB(2), kWinbondLayout, true),
    chip(kZbit, "ZB25VQ32", 0x5E4016, MiB(4), kWinbondLayout, true),
    chip(kZbit, "ZB25VQ64", 0x5E4017, MiB(8), kWinbondLayout, true),
    chip(kZbit, "ZB25VQ128", 0x5E4018, MiB(16), kWinbondLayout, true),

    chip(kPuya, "P25Q16H", 0x856015, MiB(2), kWinbondLayout, true),
    chip(kPuya, "P25Q32H", 0x856016, MiB(4), kWinbondLayout, true),
    chip(kPuya, "P25Q64H", 0x856017, MiB(8), kWinbondLayout, true),
    chip(kPuya, "P25Q128H", 0x856018, MiB(16), kWinbondLayout, true),

    chip(kBoya, "BY25D80", 0x684014, MiB(1), kBp3Layout, false),
    chip(kBoya, "BY25Q16BS", 0x684015, MiB(2), kBp3Layout, true),
    chip(kBoya, "BY25Q32BS", 0x684016, MiB(4), kWinbondLayout, true),
    chip(kBoya, "BY25Q64AS", 0x684017, MiB(8), kWinbondLayout, true),
    chip(kBoya, "BY25Q128AS", 0x684018, MiB(16), kWinbondLayout, true),
};

// The default part of each size in the simulator.
constexpr std::uint32_t kWinbondBySize[] = {0xEF3010, 0xEF3011, 0xEF3012, 0xEF3013,
                                            0xEF3014, 0xEF3015, 0xEF3016, 0xEF3017,
                                            0xEF4018, 0xEF4019, 0xEF4020, 0xEF4021};

}  // namespace

const ChipTimings kDefaultTimings{{400, 3 * kMs}, {45 * kMs, 400 * kMs},
                                  {150 * kMs, 2000 * kMs}, {20 * kS, 100 * kS},
                                  {10 * kMs, 15 * kMs},
                                  "W25Q64JV datasheet, AC electrical characteristics"};

std::span<const ChipInfo> chipTable() { return kChips; }

const ChipInfo* findChip(std::uint32_t jedecId) {
  for (const ChipInfo& row : kChips) {
    if (row.jedecId == jedecId) return &row;
  }
  return nullptr;
}

const ChipInfo* winbondOfSize(std::uint64_t size) {
  if (size < KiB(64) || !std::has_single_bit(size)) return nullptr;
  std::size_t index = static_cast<std::size_t>(std::bit_width(size / KiB(64)) - 1);
  if (index >= std::size(kWinbondBySize)) return nullptr;
  return findChip(kWinbondBySize[index]);
}

int sizeCode(std::uint64_t size) {
  if (size < KiB(128) || size > MiB(128) || !std::has_single_bit(size)) return 0;
  return static_cast<int>(std::bit_width(size) - 2);
}

}  // namespace brevix::chips
