// The chip model as the part the table names: SFDP, the ways past 16 MiB
// (and the wrap of three address bytes), SST's AAI words, and the status
// registers with their write enables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/chips/sfdp.h"
#include "devices/chips/spi25_commands.h"
#include "devices/sim/spi_flash_chip.h"
#include "tests/devices/chip_files.h"

namespace brevix::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::pattern;

constexpr std::uint64_t k32M = 32 << 20;
constexpr std::uint32_t kHigh = (16 << 20) + 0x100;  // above what three bytes reach

Bytes with(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}
Bytes three(std::uint8_t opcode, std::uint32_t a) {
  return {opcode, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
          static_cast<std::uint8_t>(a)};
}
Bytes four(std::uint8_t opcode, std::uint32_t a) {
  return {opcode, static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
          static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
}

class PartTest : public ::testing::Test {
 protected:
  SpiFlashChip& insert(std::uint64_t size, ChipOptions options, std::uint8_t fill = 0xFF) {
    path_ = dir_.file("chip.bin");
    if (fill == 0xFF) {
      test::writeChipFile(path_, size, 0xFF);
    } else {
      test::writeChipFile(path_, size, fill);
    }
    std::string error;
    chip_ = SpiFlashChip::open(path_, options, &error);
    if (!chip_) ADD_FAILURE() << error;
    return *chip_;
  }
  SpiFlashChip& part(std::uint32_t jedec, std::uint64_t size, std::uint8_t fill = 0xFF) {
    ChipOptions options;
    options.jedecId = jedec;
    return insert(size, options, fill);
  }
  Bytes spi(const Bytes& out, std::size_t replyBytes = 0) {
    Bytes mosi = out;
    mosi.resize(out.size() + replyBytes, 0xFF);
    Bytes miso(mosi.size());
    transact(*chip_, mosi.data(), miso.data(), mosi.size());
    return Bytes(miso.begin() + static_cast<std::ptrdiff_t>(out.size()), miso.end());
  }
  void settle() {
    for (int i = 0; i < 100 && chip_->busy(); ++i) spi({spi25::kReadStatus}, 1);
    ASSERT_FALSE(chip_->busy());
  }
  void enable() { spi({spi25::kWriteEnable}); }
  Bytes file(std::uint64_t offset, std::size_t n) { return test::readBytes(path_, offset, n); }

  test::TempDir dir_;
  std::string path_;
  std::unique_ptr<SpiFlashChip> chip_;
};

// ---- which part ----------------------------------------------------------------

TEST_F(PartTest, TheIdPicksThePartAndAPartOfAnotherSizeIsRefused) {
  EXPECT_STREQ(part(0xC22019, k32M).part().name, "MX25L25645G");
  Bytes id = spi({spi25::kJedecId}, 3);
  EXPECT_EQ(id, (Bytes{0xC2, 0x20, 0x19}));

  path_ = dir_.file("small.bin");
  test::writeSparseFile(path_, 2 << 20);
  ChipOptions options;
  options.jedecId = 0xEF4018;
  std::string error;
  EXPECT_FALSE(SpiFlashChip::open(path_, options, &error));
  EXPECT_NE(error.find("W25Q128JV holds 16 MiB"), std::string::npos) << error;
  EXPECT_NE(error.find("2097152"), std::string::npos) << error;

  // An id the table lacks: a part of the file's size that answers it.
  options.jedecId = 0x123456;
  auto generic = SpiFlashChip::open(path_, options, &error);
  ASSERT_TRUE(generic);
  EXPECT_EQ(generic->jedecId(), 0x123456u);
  EXPECT_EQ(generic->size(), 2u << 20);
}

// Any row can be stood in for, by its id and the file's size.
TEST_F(PartTest, TheIdAndTheFilesSizePickAmongPartsThatShareAnId) {
  EXPECT_STREQ(part(0xEF8A16, 2 << 20).part().name, "W77Q16JW");
  EXPECT_STREQ(part(0xEF8A16, 4 << 20).part().name, "W77Q32JW");
}

// AMIC's parts send 7Fh, the next bank of maker codes, before their id.
TEST_F(PartTest, AContinuationByteComesBeforeTheId) {
  part(0x372010, 64 << 10);  // A25L05PU
  EXPECT_EQ(spi({spi25::kJedecId}, 4), (Bytes{0x7F, 0x37, 0x20, 0x10}));
  part(0xEF4018, 16 << 20);
  EXPECT_EQ(spi({spi25::kJedecId}, 4), (Bytes{0xEF, 0x40, 0x18, 0xFF}));
}

// ---- erase commands -------------------------------------------------------------------

struct LackedCase {
  const char* what;
  std::uint32_t jedec;
  std::uint64_t size;
  Bytes command;  // an erase the part does not have
};

class LackedErases : public PartTest, public ::testing::WithParamInterface<LackedCase> {};

TEST_P(LackedErases, DoNothing) {
  const LackedCase& c = GetParam();
  part(c.jedec, c.size, 0x00);
  enable();
  spi(c.command);
  EXPECT_FALSE(chip_->busy());
  EXPECT_EQ(file(0, 4096), Bytes(4096, 0x00));
  EXPECT_EQ(file(c.size - 4096, 4096), Bytes(4096, 0x00));
}

INSTANTIATE_TEST_SUITE_P(
    Parts, LackedErases,
    ::testing::Values(LackedCase{"W25X05ChipErase", 0xEF3010, 64 << 10, {spi25::kChipErase}},
                      LackedCase{"MT25QL512ChipErase", 0x20BA20, 64 << 20, {spi25::kChipErase}},
                      LackedCase{"MT25QL512Block32", 0x20BA20, 64 << 20, three(0x52, 0)},
                      LackedCase{"EN25B16Sector", 0x1C2015, 2 << 20, three(spi25::kSectorErase, 0)},
                      LackedCase{"S25FL128SSector", 0x012018, 16 << 20, three(spi25::kSectorErase, 0)}),
    [](const auto& info) { return std::string(info.param.what); });

// N25Q512A: no chip erase, a die erase (C4h) of the 32 MiB die the
// address falls in, three or four address bytes as the mode is.
TEST_F(PartTest, ADieEraseErasesTheDieOfItsAddress) {
  ChipOptions options;
  options.part = chips::findChipByName("N25Q512A");
  insert(64 << 20, options, 0x00);
  enable();
  spi({spi25::kChipErase});
  EXPECT_EQ(file(0, 16), Bytes(16, 0x00)) << "C7h: not this part's";
  enable();
  spi({spi25::kEnter4ByteMode});
  enable();
  spi(four(0xC4, (32 << 20) + 0x1234));
  EXPECT_TRUE(chip_->busy());
  settle();
  EXPECT_EQ(file(32 << 20, 4096), Bytes(4096, 0xFF));
  EXPECT_EQ(file((64 << 20) - 4096, 4096), Bytes(4096, 0xFF));
  EXPECT_EQ(file((32 << 20) - 4096, 4096), Bytes(4096, 0x00));
}

// ---- status writes --------------------------------------------------------------------

TEST_F(PartTest, TheStatusWriteCommandsAreTheLayouts) {
  part(0x0B4017, 8 << 20);  // XT25F64B: 01h takes SR1 alone, 31h SR2
  enable();
  spi({spi25::kWriteStatus, 0x04, 0x40});
  settle();
  EXPECT_EQ(chip_->status(), 0x04u);
  enable();
  spi({spi25::kWriteStatus2, 0x40});
  settle();
  EXPECT_EQ(chip_->status(), 0x4004u);

  part(0xC86017, 8 << 20);  // GD25LQ64: 01h takes both, there is no 31h
  enable();
  spi({spi25::kWriteStatus2, 0x40});
  EXPECT_FALSE(chip_->busy());
  EXPECT_EQ(chip_->status() & 0x4000, 0u);

  part(0xC84317, 8 << 20);  // GD25F64F: CMP in SR3, by 11h
  enable();
  spi({spi25::kWriteStatus3, 0x10});
  settle();
  EXPECT_EQ(chip_->status(), 0x100000u);
}

// ---- SST26 and Spansion -------------------------------------------------------------------

TEST_F(PartTest, Sst26TakesNothingUntilItsBlocksAreUnlocked) {
  part(0xBF2643, 8 << 20);  // SST26VF064B
  auto programByte = [&](std::uint8_t value) {
    enable();
    spi(with(three(spi25::kPageProgram, 0x100), {value}));
    settle();
  };
  programByte(0x7F);
  EXPECT_EQ(file(0x100, 1), Bytes{0xFF});
  spi({0x98});  // without a write enable: ignored
  programByte(0x7F);
  EXPECT_EQ(file(0x100, 1), Bytes{0xFF});
  enable();
  spi({0x98});
  programByte(0x3F);
  EXPECT_EQ(file(0x100, 1), Bytes{0x3F});
}

TEST_F(PartTest, ASpansionPartStaysBusyAfterAFailedProgramUntil30h) {
  ChipOptions options;
  options.jedecId = 0x012018;  // S25FL128S
  options.failingProgram = true;
  insert(16 << 20, options);
  enable();
  spi(with(three(spi25::kPageProgram, 0x100), {0x00}));
  for (int i = 0; i < 20; ++i) spi({spi25::kReadStatus}, 1);
  EXPECT_EQ(spi({spi25::kReadStatus}, 1)[0] & 0x61, 0x41);  // P_ERR and WIP
  EXPECT_EQ(file(0x100, 1), Bytes{0xFF});
  enable();
  spi(three(spi25::kSectorErase, 0));  // ignored while busy
  spi({0x30});
  EXPECT_FALSE(chip_->busy());
  EXPECT_EQ(spi({spi25::kReadStatus}, 1)[0] & 0x61, 0);
}

// ---- SFDP -----------------------------------------------------------------------

TEST_F(PartTest, PartsWithSfdpAnswerItAndOldOnesDoNot) {
  part(0xEF4019, k32M);
  Bytes header = spi({spi25::kReadSfdp, 0, 0, 0, 0xFF}, chips::kSfdpHeaderBytes);
  EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{'S', 'F', 'D', 'P'}));
  auto where = chips::parseSfdpHeader(header.data(), header.size());
  ASSERT_TRUE(where);
  Bytes table = spi(with(three(spi25::kReadSfdp, where->tableAddress), {0xFF}),
                    where->tableDwords * 4);
  auto facts = chips::parseSfdpTable(table.data(), table.size());
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->size, k32M);
  EXPECT_TRUE(facts->fourByteAddresses);

  part(0xEF3015, 2 << 20);  // W25X16
  EXPECT_EQ(spi({spi25::kReadSfdp, 0, 0, 0, 0xFF}, 4), Bytes(4, 0xFF));
  ChipOptions off;
  off.jedecId = 0xEF4018;
  off.sfdp = false;
  insert(16 << 20, off);
  EXPECT_EQ(spi({spi25::kReadSfdp, 0, 0, 0, 0xFF}, 4), Bytes(4, 0xFF));
}

// The SFDP of every row that has one tells its size, page, erase types
// (with their 4-byte twins where it has native commands) and the ways past
// 16 MiB it takes.
TEST_F(PartTest, EveryRowsSfdpTellsItsSizeErasesAndWayPast16MiB) {
  int checked = 0;
  for (const chips::ChipInfo& row : chips::chipTable()) {
    if (!row.sfdp) continue;
    SCOPED_TRACE(row.name);
    std::vector<std::uint8_t> sfdp = chips::buildSfdp(row);
    auto where = chips::parseSfdpHeader(sfdp.data(), sfdp.size());
    ASSERT_TRUE(where);
    auto facts = chips::parseSfdpTable(sfdp.data() + where->tableAddress, where->tableDwords * 4);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, row.size);
    EXPECT_EQ(facts->pageSize, row.pageSize);
    std::vector<std::uint32_t> sizes;
    for (const chips::EraseCommand& command : row.erase) {
      if (command.opcode != 0 && command.size != 0) sizes.push_back(command.size);
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    if (sizes.size() > 4) sizes.resize(4);
    std::vector<std::uint32_t> told;
    for (const chips::SfdpEraseType& type : facts->eraseTypes) {
      if (type.size != 0) told.push_back(type.size);
    }
    EXPECT_EQ(told, sizes);
    const bool large = row.size > (std::uint64_t{1} << 24);
    EXPECT_EQ(facts->enterWithB7 || facts->enterWithWriteEnableB7, large && row.fourByte.mode);
    EXPECT_EQ(facts->enterWithExtendedAddressRegister,
              large && row.fourByte.bankWrite == spi25::kExtendedAddressWrite);
    EXPECT_EQ(facts->enterWithBankRegister, large && row.fourByte.bankWrite == spi25::kWriteBank);
    auto headers = chips::parseSfdpParameterHeaders(sfdp.data(), sfdp.size());
    bool fourByteTable = std::any_of(headers.begin(), headers.end(), [](const auto& h) {
      return h.id == chips::kSfdpFourByteTable;
    });
    EXPECT_EQ(fourByteTable, large && row.fourByte.native);
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

// ---- past 16 MiB ---------------------------------------------------------------------

TEST_F(PartTest, ThreeAddressBytesWrapBelow16MiBUntilFourByteModeIsOn) {
  part(0xEF4019, k32M);  // W25Q256: the mode, entered after a write enable
  test::writeBytes(path_, 0x100, Bytes{0x11});
  test::writeBytes(path_, kHigh, Bytes{0x22});
  // Three bytes of 0x1000100 are 0x000100: the low copy answers.
  EXPECT_EQ(spi(three(spi25::kRead, kHigh & 0xFFFFFF), 1), Bytes{0x11});
  spi({spi25::kEnter4ByteMode});  // without a write enable: ignored
  EXPECT_FALSE(chip_->inFourByteMode());
  enable();
  spi({spi25::kEnter4ByteMode});
  EXPECT_TRUE(chip_->inFourByteMode());
  EXPECT_EQ(spi(four(spi25::kRead, kHigh), 1), Bytes{0x22});
  enable();
  spi(with(four(spi25::kPageProgram, kHigh + 1), {0x33}));
  settle();
  EXPECT_EQ(file(kHigh + 1, 1), Bytes{0x33});
  EXPECT_EQ(file(0x101, 1), Bytes{0xFF});
  enable();
  spi({spi25::kExit4ByteMode});
  EXPECT_FALSE(chip_->inFourByteMode());
  EXPECT_EQ(spi(three(spi25::kRead, 0x100), 1), Bytes{0x11});
}

TEST_F(PartTest, NativeFourByteCommandsReachTheTopWithoutAMode) {
  part(0xC22019, k32M, 0x00);  // MX25L25645G
  enable();
  spi(four(spi25::kBlockErase64_4, kHigh));
  settle();
  EXPECT_EQ(file(kHigh - 0x100, 0x10000), Bytes(0x10000, 0xFF));
  EXPECT_EQ(file(kHigh - 0x101, 1), Bytes{0x00});
  EXPECT_EQ(file(0x100, 1), Bytes{0x00});
  Bytes data = pattern(256, 5);
  enable();
  spi(with(four(spi25::kPageProgram4, kHigh), data));
  settle();
  EXPECT_EQ(file(kHigh, 256), data);
  EXPECT_EQ(spi(with(four(spi25::kFastRead4, kHigh), {0xFF}), 256), data);
  EXPECT_EQ(spi(four(spi25::kRead4, kHigh), 256), data);
  enable();
  spi(four(spi25::kSectorErase4, kHigh));
  settle();
  EXPECT_EQ(file(kHigh, 256), Bytes(256, 0xFF));
  EXPECT_FALSE(chip_->inFourByteMode());

  // A 16 MiB part has no 4-byte commands: they do nothing.
  part(0xEF4018, 16 << 20, 0x00);
  enable();
  spi(four(spi25::kSectorErase4, 0x100));
  settle();
  EXPECT_EQ(file(0x100, 1), Bytes{0x00});
}

// No part of the table needs the bank register, so a part of the test's
// own stands for the ones that do.
TEST_F(PartTest, TheBankRegisterSuppliesTheTopAddressBits) {
  chips::ChipInfo banked = *chips::findChip(0xEF4019);
  banked.fourByte = {false, false, false, spi25::kExtendedAddressWrite,
                     spi25::kExtendedAddressRead, true};
  ChipOptions options;
  options.part = &banked;
  insert(k32M, options);
  test::writeBytes(path_, kHigh, Bytes{0x44});
  spi({spi25::kExtendedAddressWrite, 0x01});  // needs a write enable
  EXPECT_EQ(chip_->bank(), 0);
  enable();
  spi({spi25::kExtendedAddressWrite, 0x01});
  EXPECT_EQ(spi({spi25::kExtendedAddressRead}, 1), Bytes{0x01});
  EXPECT_EQ(spi(three(spi25::kRead, kHigh & 0xFFFFFF), 1), Bytes{0x44});
}

// ---- SST ------------------------------------------------------------------------------

TEST_F(PartTest, SstWritesTwoBytesAnAaiCommandAndOneByteA02h) {
  ChipOptions options;
  options.jedecId = 0xBF2541;
  options.status = 0;  // unprotected; at power-on the part protects itself
  insert(2 << 20, options);
  Bytes data = pattern(6, 7);
  enable();
  spi(with(three(spi25::kAaiWordProgram, 0x1001), {data[0], data[1]}));  // A0 is ignored
  EXPECT_TRUE(chip_->status() & spi25::kStatusAai);
  settle();
  spi({spi25::kAaiWordProgram, data[2], data[3]});
  settle();
  spi(three(spi25::kRead, 0), 1);  // not taken while in AAI
  spi({spi25::kAaiWordProgram, data[4], data[5]});
  settle();
  spi({spi25::kWriteDisable});
  EXPECT_FALSE(chip_->status() & (spi25::kStatusAai | spi25::kStatusWriteEnabled));
  EXPECT_EQ(file(0x1000, 6), data);
  EXPECT_EQ(file(0x1006, 1), Bytes{0xFF});

  enable();
  spi(with(three(spi25::kPageProgram, 0x2000), {0x12, 0x34}));
  settle();
  EXPECT_EQ(file(0x2000, 2), (Bytes{0x12, 0xFF}));
}

TEST_F(PartTest, SstComesUpProtectedAndEwsrLetsTheStatusBeWritten) {
  part(0xBF2541, 2 << 20);
  EXPECT_EQ(chip_->status() & 0x3C, 0x1Cu);
  spi({spi25::kWriteStatus, 0x00});
  EXPECT_EQ(chip_->status() & 0x1C, 0x1Cu);
  spi({spi25::kVolatileStatusEnable});
  spi({spi25::kWriteStatus, 0x00});
  EXPECT_EQ(chip_->status() & 0x1C, 0u);
}

// ---- status registers -------------------------------------------------------------------

TEST_F(PartTest, WinbondStatusRegistersAndTheirWriteEnables) {
  part(0xEF4017, 8 << 20);
  enable();
  spi({spi25::kWriteStatus, 0x04, 0x40});  // BP0 and, in SR2, CMP
  EXPECT_TRUE(chip_->busy());
  settle();
  EXPECT_EQ(spi({spi25::kReadStatus}, 1), Bytes{0x04});
  EXPECT_EQ(spi({spi25::kReadStatus2}, 1), Bytes{0x40});
  // The volatile enable: no write enable, no busy time, WEL untouched.
  spi({spi25::kVolatileStatusEnable});
  spi({spi25::kWriteStatus, 0x00, 0x00});
  EXPECT_FALSE(chip_->busy());
  EXPECT_EQ(chip_->status(), 0u);
  // 50h lasts for the one command after it.
  spi({spi25::kVolatileStatusEnable});
  spi({spi25::kReadStatus}, 1);
  spi({spi25::kWriteStatus, 0x1C});
  EXPECT_EQ(chip_->status(), 0u);
  // SR2 alone with 31h; the one-time LB bits do not move.
  enable();
  spi({spi25::kWriteStatus2, 0xFF});
  settle();
  EXPECT_EQ(spi({spi25::kReadStatus2}, 1), Bytes{0x43});
}

TEST_F(PartTest, PartsWithoutVolatileBitsIgnore50hAndMacronixHasAConfigurationRegister) {
  part(0xEF3015, 2 << 20);  // W25X16
  spi({spi25::kVolatileStatusEnable});
  spi({spi25::kWriteStatus, 0x1C});
  EXPECT_EQ(chip_->status(), 0u);

  ChipOptions options;
  options.jedecId = 0xC22018;
  options.status = 0x0800;  // TB in the configuration register
  insert(16 << 20, options);
  EXPECT_EQ(spi({spi25::kReadStatus3}, 1), Bytes{0x08});
  enable();
  spi({spi25::kWriteStatus, 0x3C, 0x00});  // one register a write: the second byte is dropped
  settle();
  EXPECT_EQ(spi({spi25::kReadStatus}, 1), Bytes{0x3C});
  EXPECT_EQ(spi({spi25::kReadStatus3}, 1), Bytes{0x08});
}

}  // namespace
}  // namespace brevix::sim
