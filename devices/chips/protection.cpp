#include "devices/chips/protection.h"

#include <algorithm>

#include "devices/chips/spi25_commands.h"

namespace brevix::chips {
namespace {

constexpr std::uint8_t k05 = spi25::kReadStatus;
constexpr std::uint8_t k35 = spi25::kReadStatus2;
constexpr std::uint8_t k15 = spi25::kReadStatus3;
constexpr std::uint8_t k01 = spi25::kWriteStatus;
constexpr std::uint8_t k31 = spi25::kWriteStatus2;
constexpr std::uint8_t k11 = spi25::kWriteStatus3;
constexpr std::uint64_t k64K = 64 * 1024;
constexpr std::uint64_t k32K = 32 * 1024;
constexpr std::uint64_t k4K = 4 * 1024;

constexpr std::uint32_t bit(std::uint8_t n) { return n == kNoBit ? 0 : std::uint32_t{1} << n; }

using Bp = std::array<std::uint8_t, kMaxBlockProtectBits>;
constexpr Bp kBp0to1{2, 3, kNoBit, kNoBit, kNoBit};
constexpr Bp kBp0to2{2, 3, 4, kNoBit, kNoBit};
constexpr Bp kBp0to3{2, 3, 4, 5, kNoBit};
constexpr Bp kNoBp{kNoBit, kNoBit, kNoBit, kNoBit, kNoBit};

using Names = std::array<const char*, 8 * kMaxStatusRegisters>;
// W25Q128JV: SR1 BUSY WEL BP0 BP1 BP2 TB SEC SRP0; SR2 SRP1 QE R LB1 LB2 LB3
// CMP SUS; SR3 . . WPS . . DRV0 DRV1 . (GD25Q64C, XM25QH128C, S25FL128L,
// AT25SF128A and the clones name them alike).
constexpr Names kW25qNames{"BUSY", "WEL",  "BP0", "BP1", "BP2", "TB",   "SEC",  "SRP0",
                           "SRP1", "QE",   "",    "LB1", "LB2", "LB3",  "CMP",  "SUS",
                           "",     "",     "WPS", "",    "",    "DRV0", "DRV1", ""};
// W25Q256JV: SR1 BUSY WEL BP0 BP1 BP2 BP3 TB SRP0; SR3 ADS ADP WPS . . DRV0 DRV1.
constexpr Names kW25q256Names{"BUSY", "WEL", "BP0", "BP1", "BP2", "BP3",  "TB",   "SRP0",
                              "SRP1", "QE",  "",    "LB1", "LB2", "LB3",  "CMP",  "SUS",
                              "ADS",  "ADP", "WPS", "",    "",    "DRV0", "DRV1", ""};
constexpr Names kW25xNames{"BUSY", "WEL", "BP0", "BP1", "BP2", "TB", "", "SRP"};
constexpr Names kBp3Names{"WIP", "WEL", "BP0", "BP1", "BP2", "", "", "SRWD"};
constexpr Names kBp4Names{"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "", "SRWD"};

constexpr std::uint32_t kW25qWritable = 0x00FC | 0x4300;  // SR1 bits 2-7; SRP1, QE, CMP

}  // namespace

// Bit layouts from the status-register tables of the datasheets named, and
// the bits flashrom's chip list decodes.

const ProtectionLayout kW25qLayout{
    .name = "W25Q", .registers = 2, .readOpcodes = {k05, k35, 0},
    .write = StatusWrite::AllRegisters, .volatileWrite = true, .bp = kBp0to2, .tb = 5, .sec = 6,
    .cmp = 14, .rule = ProtectionRule::Scaled, .writable = kW25qWritable, .bitNames = kW25qNames,
    .writeOpcodes = {k01, k31, 0}};

// W25Q32BV, W25Q80DV, GD25LQ64: 01h takes SR1 and SR2; there is no 31h.
const ProtectionLayout kW25qTwoByteLayout{
    .name = "W25Q (01h two bytes)", .registers = 2, .readOpcodes = {k05, k35, 0},
    .write = StatusWrite::AllRegisters, .volatileWrite = true, .bp = kBp0to2, .tb = 5, .sec = 6,
    .cmp = 14, .rule = ProtectionRule::Scaled, .writable = kW25qWritable, .bitNames = kW25qNames,
    .writeOpcodes = {k01, 0, 0}};

// GD25Q32C/Q64C, XM25QH128C: 01h writes SR1 alone, 31h SR2.
const ProtectionLayout kW25qPerRegisterLayout{
    .name = "W25Q (31h for SR2)", .registers = 2, .readOpcodes = {k05, k35, 0},
    .write = StatusWrite::FirstRegister, .volatileWrite = true, .bp = kBp0to2, .tb = 5, .sec = 6,
    .cmp = 14, .rule = ProtectionRule::Scaled, .writable = kW25qWritable, .bitNames = kW25qNames,
    .writeOpcodes = {k01, k31, 0}};

// GD25Q127C, GD25Q128E: three registers, each by a command of its own.
const ProtectionLayout kW25qPerRegister3Layout{
    .name = "W25Q (01h, 31h, 11h)", .registers = 3, .readOpcodes = {k05, k35, k15},
    .write = StatusWrite::FirstRegister, .volatileWrite = true, .bp = kBp0to2, .tb = 5, .sec = 6,
    .cmp = 14, .rule = ProtectionRule::Scaled, .writable = kW25qWritable, .bitNames = kW25qNames,
    .writeOpcodes = {k01, k31, k11}};

// S25FL128L: SR1, CR1 (35h), CR2 (15h); 01h takes all three.
const ProtectionLayout kW25qThreeByteLayout{
    .name = "W25Q (01h three bytes)", .registers = 3, .readOpcodes = {k05, k35, k15},
    .write = StatusWrite::AllRegisters, .volatileWrite = true, .bp = kBp0to2, .tb = 5, .sec = 6,
    .cmp = 14, .rule = ProtectionRule::Scaled, .writable = kW25qWritable, .bitNames = kW25qNames,
    .writeOpcodes = {k01, 0, 0}};

// A25L032, A25LQ16: SRWD SEC TB BP2 BP1 BP0 WEL WIP, one register.
const ProtectionLayout kW25qSr1Layout{
    .name = "BP0-BP2, TB, SEC", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to2, .tb = 5, .sec = 6,
    .rule = ProtectionRule::Scaled, .writable = 0x00FC,
    .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "TB", "SEC", "SRWD"}, .writeOpcodes = {k01, 0, 0}};

// GD25F64F: CMP is SR3 bit 4.
const ProtectionLayout kGd25f64Layout{
    .name = "GD25F64F", .registers = 3, .readOpcodes = {k05, k35, k15},
    .write = StatusWrite::FirstRegister, .volatileWrite = true, .bp = kBp0to2, .tb = 5, .sec = 6,
    .cmp = 20, .rule = ProtectionRule::Scaled, .writable = 0x00FC | 0x0300 | 0x100000,
    .bitNames = {"BUSY", "WEL", "BP0", "BP1", "BP2", "TB", "SEC", "SRP0", "SRP1", "QE", "", "LB1",
                 "LB2", "LB3", "", "SUS", "", "", "", "", "CMP", "", "", ""},
    .writeOpcodes = {k01, k31, k11}};

// FM25W128: W25Q bits, but BP values 1 and 2 protect nothing and 3 a sixteenth.
const ProtectionLayout kFm25w128Layout{
    .name = "FM25W128", .registers = 2, .readOpcodes = {k05, k35, 0},
    .write = StatusWrite::FirstRegister, .volatileWrite = true, .bp = kBp0to2, .tb = 5, .sec = 6,
    .cmp = 14, .rule = ProtectionRule::FromSixteenth, .writable = kW25qWritable,
    .bitNames = kW25qNames, .writeOpcodes = {k01, k31, 0}};

// W25Q256JV: SR1 BUSY WEL BP0 BP1 BP2 BP3 TB SRP0; SR3 ADS ADP WPS . . DRV0
// DRV1 .; 64 KiB doubling.
const ProtectionLayout kW25q256Layout{
    .name = "W25Q256", .registers = 3, .readOpcodes = {k05, k35, k15},
    .write = StatusWrite::AllRegisters, .volatileWrite = true, .bp = kBp0to3, .tb = 6,
    .cmp = 14, .rule = ProtectionRule::Scaled, .writable = kW25qWritable,
    .bitNames = kW25q256Names, .writeOpcodes = {k01, k31, k11}};

// GD25LB256F, GD25LF512MF: the W25Q256 bits in two registers, 01h takes both.
const ProtectionLayout kBp4Tb6CmpTwoByteLayout{
    .name = "BP0-BP3, TB, CMP", .registers = 2, .readOpcodes = {k05, k35, 0},
    .write = StatusWrite::AllRegisters, .volatileWrite = true, .bp = kBp0to3, .tb = 6,
    .cmp = 14, .rule = ProtectionRule::Scaled, .writable = kW25qWritable,
    .bitNames = kW25q256Names, .writeOpcodes = {k01, 0, 0}};

// GD25B512MF: CMP is SR3 bit 3.
const ProtectionLayout kGd25b512Layout{
    .name = "GD25B512MF", .registers = 3, .readOpcodes = {k05, k35, k15},
    .write = StatusWrite::FirstRegister, .volatileWrite = true, .bp = kBp0to3, .tb = 6,
    .cmp = 19, .rule = ProtectionRule::Scaled, .writable = 0x00FC | 0x0300 | 0x080000,
    .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "TB", "SRP0", "SRP1", "QE", "", "LB1",
                 "LB2", "LB3", "", "SUS", "", "", "", "CMP", "", "", "", ""},
    .writeOpcodes = {k01, k31, k11}};

// The BP0-BP3 and TB-at-bit-6 parts whose references name no CMP.
const ProtectionLayout kBp4Tb6Layout{
    .name = "BP0-BP3, TB", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to3, .tb = 6, .rule = ProtectionRule::Scaled,
    .writable = 0x00FC, .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "TB", "SRWD"},
    .writeOpcodes = {k01, 0, 0}};

// XM25QH256C: the same bits; SR2 (QE, LB) by 31h.
const ProtectionLayout kBp4Tb6PerRegisterLayout{
    .name = "BP0-BP3, TB (31h for SR2)", .registers = 2, .readOpcodes = {k05, k35, 0},
    .write = StatusWrite::FirstRegister, .volatileWrite = true, .bp = kBp0to3, .tb = 6,
    .rule = ProtectionRule::Scaled, .writable = 0x00FC | 0x0300,
    .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "TB", "SRP0", "SRP1", "QE", "", "LB1",
                 "LB2", "LB3", "", "SUS"},
    .writeOpcodes = {k01, k31, 0}};

// GD25Q256D/E: three registers, each by a command of its own.
const ProtectionLayout kBp4Tb6PerRegister3Layout{
    .name = "BP0-BP3, TB (01h, 31h, 11h)", .registers = 3, .readOpcodes = {k05, k35, k15},
    .write = StatusWrite::FirstRegister, .volatileWrite = true, .bp = kBp0to3, .tb = 6,
    .rule = ProtectionRule::Scaled, .writable = 0x00FC | 0x0300,
    .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "TB", "SRP0", "SRP1", "QE", "", "LB1",
                 "LB2", "LB3", "", "SUS", "", "", "", "", "", "DRV0", "DRV1", ""},
    .writeOpcodes = {k01, k31, k11}};

// W25X16/32/64 and W25X40/80: BUSY WEL BP0 BP1 BP2 TB . SRP.
const ProtectionLayout kW25xLayout{
    .name = "W25X", .registers = 1, .readOpcodes = {k05, 0, 0}, .write = StatusWrite::FirstRegister,
    .bp = kBp0to2, .tb = 5, .rule = ProtectionRule::Scaled, .writable = 0x00BC,
    .bitNames = kW25xNames, .writeOpcodes = {k01, 0, 0}};

// W25X10, W25X20: the same register; BP2 is kept but protects nothing more.
const ProtectionLayout kW25x10Layout{
    .name = "W25X10", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to1, .tb = 5, .rule = ProtectionRule::Scaled,
    .writable = 0x00BC, .bitNames = kW25xNames, .writeOpcodes = {k01, 0, 0}};

// W25X05: BP0 and BP1 only decide, from the top.
const ProtectionLayout kW25x05Layout{
    .name = "W25X05", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to1, .rule = ProtectionRule::Scaled,
    .writable = 0x00BC, .bitNames = kW25xNames, .writeOpcodes = {k01, 0, 0}};

// EN25QH32/128, N25Q032A: WIP WEL BP0 BP1 BP2 TB . SRWD.
const ProtectionLayout kBp3TbLayout{
    .name = "BP0-BP2, TB", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to2, .tb = 5, .rule = ProtectionRule::Scaled,
    .writable = 0x00BC, .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "TB", "", "SRWD"},
    .writeOpcodes = {k01, 0, 0}};

// EN25QH64: the same bits, the portion always from 64 KiB.
const ProtectionLayout kEn25qh64Layout{
    .name = "EN25QH64", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to2, .tb = 5,
    .rule = ProtectionRule::Fixed64K, .writable = 0x00BC,
    .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "TB", "", "SRWD"}, .writeOpcodes = {k01, 0, 0}};

// W25X05, M25P05-A/10-A/20, MX25L1006E: WIP WEL BP0 BP1 . . . SRWD.
const ProtectionLayout kBp2Layout{
    .name = "BP0-BP1", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to1, .rule = ProtectionRule::Scaled,
    .writable = 0x008C, .bitNames = {"WIP", "WEL", "BP0", "BP1", "", "", "", "SRWD"},
    .writeOpcodes = {k01, 0, 0}};

// M25P16/M25P64, EN25F, S25FL-A/P: WIP WEL BP0 BP1 BP2 . . SRWD; M25P64's
// first portion is its 64th, 128 KiB.
const ProtectionLayout kBp3Layout{
    .name = "BP0-BP2", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to2, .rule = ProtectionRule::Scaled,
    .writable = 0x009C, .bitNames = kBp3Names, .writeOpcodes = {k01, 0, 0}};

// MX25L1606E, MX25L12845E, IS25LP128, EN25Q64: WIP WEL BP0 BP1 BP2 BP3 QE SRWD.
const ProtectionLayout kBp4Layout{
    .name = "BP0-BP3", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to3, .rule = ProtectionRule::Scaled,
    .writable = 0x00FC, .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "QE", "SRWD"},
    .writeOpcodes = {k01, 0, 0}};

// SST25VF016B: BUSY WEL BP0 BP1 BP2 BP3 AAI BPL (BP3 unused); written after EWSR (50h).
const ProtectionLayout kSstLayout{
    .name = "SST25VF", .registers = 1, .readOpcodes = {k05, 0, 0}, .write = StatusWrite::Sst,
    .bp = kBp0to2, .rule = ProtectionRule::Scaled, .writable = 0x00BC,
    .bitNames = {"BUSY", "WEL", "BP0", "BP1", "BP2", "BP3", "AAI", "BPL"}, .writeOpcodes = {k01, 0, 0}};

// SST25VF032B, SST25VF064C, SST25WF: the same register with BP3 in use.
const ProtectionLayout kSst4Layout{
    .name = "SST25VF (BP0-BP3)", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::Sst, .bp = kBp0to3, .rule = ProtectionRule::Scaled, .writable = 0x00BC,
    .bitNames = {"BUSY", "WEL", "BP0", "BP1", "BP2", "BP3", "AAI", "BPL"}, .writeOpcodes = {k01, 0, 0}};

// MX25L12835F, MX25L25645G: SR WIP WEL BP0 BP1 BP2 BP3 QE SRWD; the
// configuration register (15h) holds TB (bit 3) as a one-time bit, read here
// and never written.
const ProtectionLayout kMacronixLayout{
    .name = "MX25L", .registers = 2, .readOpcodes = {k05, k15, 0}, .write = StatusWrite::FirstRegister,
    .bp = kBp0to3, .tb = 11, .rule = ProtectionRule::Scaled, .writable = 0x00FC,
    .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "QE", "SRWD", "ODS0", "ODS1", "", "TB", "",
                 "", "DC0", "DC1"},
    .writeOpcodes = {k01, 0, 0}};

// MX25L3206E, MX25L6406E: bit 5 ("BP3") inverts the BP field and the range.
const ProtectionLayout kMx25lInvertLayout{
    .name = "MX25L (inverting bit 5)", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to2, .cmp = 5,
    .rule = ProtectionRule::InvertingCmp, .writable = 0x00FC, .bitNames = kBp4Names,
    .writeOpcodes = {k01, 0, 0}};

// MX25L6436E: BP0-BP3, each step twice the usual portion.
const ProtectionLayout kMx25l6436Layout{
    .name = "MX25L6436E", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to3, .rule = ProtectionRule::Doubled,
    .writable = 0x00FC, .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "BP3", "QE", "SRWD"},
    .writeOpcodes = {k01, 0, 0}};

// N25Q128A, MT25QL256: WIP WEL BP0 BP1 BP2 TB BP3 SRWD.
const ProtectionLayout kMicronLayout{
    .name = "N25Q", .registers = 1, .readOpcodes = {k05, 0, 0}, .write = StatusWrite::FirstRegister,
    .bp = {2, 3, 4, 6, kNoBit}, .tb = 5, .rule = ProtectionRule::Scaled, .writable = 0x00FC,
    .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "TB", "BP3", "SRWD"}, .writeOpcodes = {k01, 0, 0}};

// S25FL128S/256S: SR1 WIP WEL BP0 BP1 BP2 E_ERR P_ERR SRWD; CR1 (35h) FREEZE
// QUAD TBPARM BPNV . TBPROT LC0 LC1, TBPROT a one-time bit, read and never
// written.
const ProtectionLayout kSpansionLayout{
    .name = "S25FL-S", .registers = 2, .readOpcodes = {k05, k35, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to2, .tb = 13, .rule = ProtectionRule::Scaled,
    .writable = 0x009C,
    .bitNames = {"WIP", "WEL", "BP0", "BP1", "BP2", "E_ERR", "P_ERR", "SRWD", "FREEZE", "QUAD",
                 "TBPARM", "BPNV", "", "TBPROT", "LC0", "LC1"},
    .writeOpcodes = {k01, 0, 0}};

// AT25DF041A, AT26DF161A: SPRL . EPE WPP SWP1 SWP0 WEL BSY. Sectors are
// protected one by one; SWP only says none, some or all, so any is read as
// all. Writing 0 to SWP unprotects every sector (global unprotect).
const ProtectionLayout kAtmelLayout{
    .name = "AT25DF", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kBp0to1, .rule = ProtectionRule::Any,
    .writable = 0x008C, .bitNames = {"BSY", "WEL", "SWP0", "SWP1", "WPP", "EPE", "", "SPRL"},
    .writeOpcodes = {k01, 0, 0}};

const ProtectionLayout kAt25f512bLayout{
    .name = "AT25F512B", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = {2, kNoBit, kNoBit, kNoBit, kNoBit},
    .rule = ProtectionRule::Any, .writable = 0x0084,
    .bitNames = {"BSY", "WEL", "BP0", "", "WPP", "EPE", "", "SPRL"}, .writeOpcodes = {k01, 0, 0}};

const ProtectionLayout kAt25fs010Layout{
    .name = "AT25FS010", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = {2, 3, 5, 6, kNoBit}, .rule = ProtectionRule::Any,
    .writable = 0x00EC, .bitNames = {"BSY", "WEL", "BP0", "BP1", "", "BP3", "BP4", "WPEN"},
    .writeOpcodes = {k01, 0, 0}};

const ProtectionLayout kAt25fs040Layout{
    .name = "AT25FS040", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = {2, 3, 4, 5, 6}, .rule = ProtectionRule::Any,
    .writable = 0x00FC, .bitNames = {"BSY", "WEL", "BP0", "BP1", "BP2", "BP3", "BP4", "WPEN"},
    .writeOpcodes = {k01, 0, 0}};

// M45PE80, LE25FW403A: WIP and WEL only.
const ProtectionLayout kNoProtectionLayout{
    .name = "WIP/WEL only", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kNoBp, .rule = ProtectionRule::None,
    .bitNames = {"WIP", "WEL"}, .writeOpcodes = {k01, 0, 0}};

// SST26VF064B: BUSY WEL WSE WSP WPLD SEC . BUSY; every block has a bit in the
// block protection register (72h) instead, all set at power-on; 98h (ULBPR)
// after 06h clears them all.
const ProtectionLayout kSst26Layout{
    .name = "SST26VF", .registers = 1, .readOpcodes = {k05, 0, 0},
    .write = StatusWrite::FirstRegister, .bp = kNoBp, .rule = ProtectionRule::None,
    .bitNames = {"BUSY", "WEL", "WSE", "WSP", "WPLD", "SEC", "", "BUSY"}, .writeOpcodes = {k01, 0, 0},
    .unlockOpcode = 0x98, .lockedAtPowerOn = true};

// ---- decoding ---------------------------------------------------------------------------

namespace {

// The portion the BP field names, before TB and CMP.
struct Steps {
  int offset = 1;           // the portion is base << (field - offset)
  std::uint32_t first = 1;  // smaller values protect nothing
  bool fixedBase = false;   // base 64 KiB however large the chip
  bool sectors = true;      // SEC counts in 4 KiB sectors
};

Steps stepsOf(ProtectionRule rule) {
  switch (rule) {
    case ProtectionRule::Fixed64K: return {.fixedBase = true};
    case ProtectionRule::Doubled: return {.offset = 0};
    case ProtectionRule::FromSixteenth: return {.offset = 3, .first = 3, .sectors = false};
    default: return {};
  }
}

std::uint64_t portionOf(const ProtectionLayout& layout, std::uint32_t field, std::uint32_t status,
                        std::uint64_t chipSize) {
  const std::uint32_t max = blockProtectMax(layout);
  if (layout.rule == ProtectionRule::Any) return field != 0 ? chipSize : 0;
  const Steps steps = stepsOf(layout.rule);
  if (field < steps.first) return 0;
  if (field == max) return chipSize;
  const int shift = static_cast<int>(field) - steps.offset;
  if (steps.sectors && (status & bit(layout.sec)) != 0) {
    return shift >= 4 ? k32K : std::min(k32K, k4K << shift);
  }
  std::uint64_t base = k64K;
  const int halfShift = static_cast<int>(max) - steps.offset - 1;  // the step below "all"
  if (!steps.fixedBase && halfShift < 40) {
    base = std::max(base, chipSize / 2 >> halfShift);
  }
  // Past the chip size the doubling has already covered it all.
  if (shift >= 40 || base << shift >= chipSize) return chipSize;
  return base << shift;
}

}  // namespace

std::uint32_t blockProtectField(const ProtectionLayout& layout, std::uint32_t status) {
  std::uint32_t field = 0;
  for (std::size_t i = 0; i < layout.bp.size() && layout.bp[i] != kNoBit; ++i) {
    if (status & bit(layout.bp[i])) field |= std::uint32_t{1} << i;
  }
  return field;
}

int blockProtectBits(const ProtectionLayout& layout) {
  int bits = 0;
  while (bits < static_cast<int>(layout.bp.size()) && layout.bp[bits] != kNoBit) ++bits;
  return bits;
}

std::uint32_t blockProtectMax(const ProtectionLayout& layout) {
  return (std::uint32_t{1} << blockProtectBits(layout)) - 1;
}

ByteRange protectedRange(const ProtectionLayout& layout, std::uint32_t status,
                         std::uint64_t chipSize) {
  if (layout.rule == ProtectionRule::None || blockProtectBits(layout) == 0) return {};
  const bool complement = (status & bit(layout.cmp)) != 0;
  std::uint32_t field = blockProtectField(layout, status);
  if (complement && layout.rule == ProtectionRule::InvertingCmp) field ^= blockProtectMax(layout);
  const std::uint64_t portion = std::min(portionOf(layout, field, status, chipSize), chipSize);
  const bool bottom = (status & bit(layout.tb)) != 0;
  ByteRange range = bottom ? ByteRange{0, portion} : ByteRange{chipSize - portion, chipSize};
  if (!complement) return range;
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

int registersWrittenBy01h(const ProtectionLayout& layout) {
  if (layout.write != StatusWrite::AllRegisters) return 1;
  if (layout.registers > 2 && layout.writeOpcodes[2] != 0) return 2;
  return layout.registers;
}

}  // namespace brevix::chips
