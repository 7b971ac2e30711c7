// The SPI flash chip model: what a driver sees on the bus, and the direct
// path that shares its rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/chips/spi25_commands.h"
#include "devices/sim/spi_flash_chip.h"
#include "tests/devices/chip_files.h"

namespace brevix::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::pattern;
using test::readBytes;

constexpr std::uint64_t k128K = 128 * 1024;
constexpr std::uint64_t k2M = 2 * 1024 * 1024;

Bytes addressed(std::uint8_t opcode, std::uint32_t address, Bytes tail = {}) {
  Bytes out{opcode, static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

class ChipTest : public ::testing::Test {
 protected:
  SpiFlashChip& load(std::uint64_t size, std::uint8_t fill, std::uint8_t status = 0) {
    path_ = dir_.file("chip.bin");
    test::writeChipFile(path_, size, fill);
    ChipOptions options;
    options.status = status;
    std::string error;
    chip_ = SpiFlashChip::open(path_, options, &error);
    if (!chip_) ADD_FAILURE() << error;
    return *chip_;
  }

  // One transaction: sends `out`, then clocks `replyBytes` more; answers
  // what came back during those extra bytes.
  Bytes spi(const Bytes& out, std::size_t replyBytes = 0) {
    Bytes mosi = out;
    mosi.resize(out.size() + replyBytes, 0xFF);
    Bytes miso(mosi.size());
    transact(*chip_, mosi.data(), miso.data(), mosi.size());
    return Bytes(miso.begin() + static_cast<std::ptrdiff_t>(out.size()), miso.end());
  }

  std::uint8_t status() { return spi({spi25::kReadStatus}, 1)[0]; }
  void writeEnable() { spi({spi25::kWriteEnable}); }
  // Polls as a driver would, within a bound.
  int pollUntilReady() {
    for (int polls = 1; polls <= 1000; ++polls) {
      if ((status() & spi25::kStatusBusy) == 0) return polls;
    }
    ADD_FAILURE() << "chip stays busy";
    return -1;
  }
  void pageProgram(std::uint32_t address, const Bytes& data) {
    writeEnable();
    spi(addressed(spi25::kPageProgram, address, data));
    pollUntilReady();
  }
  Bytes chipBytes(std::uint64_t offset, std::size_t n) { return readBytes(path_, offset, n); }

  test::TempDir dir_;
  std::string path_;
  std::unique_ptr<SpiFlashChip> chip_;
};

// ---- identification --------------------------------------------------------

struct SizeCase {
  std::uint64_t size;
  std::uint32_t jedecId;
  std::uint8_t signature;
};

class ChipIdentification : public ChipTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ChipIdentification, AnswersJedecIdSignatureAndManufacturerId) {
  const SizeCase& c = GetParam();
  path_ = dir_.file("chip.bin");
  test::writeSparseFile(path_, c.size);
  chip_ = SpiFlashChip::open(path_, {}, nullptr);
  ASSERT_TRUE(chip_);
  EXPECT_EQ(chip_->size(), c.size);

  Bytes id = spi({spi25::kJedecId}, 3);
  EXPECT_EQ((std::uint32_t{id[0]} << 16) | (id[1] << 8) | id[2], c.jedecId);
  // Three dummy bytes, then the signature for as long as the clock runs.
  EXPECT_EQ(spi({spi25::kSignature, 0, 0, 0}, 3), Bytes(3, c.signature));
  EXPECT_EQ(spi(addressed(spi25::kManufacturerId, 0), 2), (Bytes{spi25::kWinbondId, c.signature}));
  EXPECT_EQ(spi(addressed(spi25::kManufacturerId, 1), 2), (Bytes{c.signature, spi25::kWinbondId}));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ChipIdentification,
    ::testing::Values(SizeCase{128 * 1024, 0xEF3011, 0x10}, SizeCase{256 * 1024, 0xEF3012, 0x11},
                      SizeCase{512 * 1024, 0xEF3013, 0x12}, SizeCase{1 << 20, 0xEF3014, 0x13},
                      SizeCase{2 << 20, 0xEF3015, 0x14}, SizeCase{4 << 20, 0xEF3016, 0x15},
                      SizeCase{8 << 20, 0xEF3017, 0x16}, SizeCase{16 << 20, 0xEF4018, 0x17}),
    [](const auto& info) { return std::to_string(info.param.size / 1024) + "KiB"; });

TEST(ChipFiles, RefusesSizesNoChipHasAndFilesThatAreMissing) {
  test::TempDir dir;
  for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{32 * 1024}, std::uint64_t{100000},
                             std::uint64_t{3 << 20}, std::uint64_t{256} << 20}) {
    std::string path = dir.file("odd.bin");
    test::writeSparseFile(path, size);
    std::string error;
    EXPECT_FALSE(SpiFlashChip::open(path, {}, &error)) << size;
    EXPECT_NE(error.find(std::to_string(size)), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(SpiFlashChip::open(dir.file("missing.bin"), {}, &error));
  EXPECT_NE(error.find("missing.bin"), std::string::npos);
}

// ---- reads -------------------------------------------------------------------

TEST_F(ChipTest, ReadAndFastReadDeliverTheFileAndRunOnPastTheTopToAddressZero) {
  load(k128K, 0xFF);
  Bytes content = pattern(k128K, 7);
  test::writeBytes(path_, 0, content);

  EXPECT_EQ(spi(addressed(spi25::kRead, 0x1234), 5), Bytes(content.begin() + 0x1234, content.begin() + 0x1239));
  // Fast read has one dummy byte after the address.
  EXPECT_EQ(spi(addressed(spi25::kFastRead, 0x1234, {0x00}), 5),
            Bytes(content.begin() + 0x1234, content.begin() + 0x1239));

  Bytes wrapped = spi(addressed(spi25::kRead, k128K - 2), 4);
  EXPECT_EQ(wrapped, (Bytes{content[k128K - 2], content[k128K - 1], content[0], content[1]}));
  // Address bits above the chip size are ignored.
  EXPECT_EQ(spi(addressed(spi25::kRead, k128K + 0x10), 1)[0], content[0x10]);
}

TEST_F(ChipTest, ATransactionMaySplitItsBytesOverManyTransfers) {
  load(k128K, 0xFF);
  Bytes content = pattern(k128K, 8);
  test::writeBytes(path_, 0, content);
  Bytes header = addressed(spi25::kRead, 0x2000);
  Bytes got(10);
  chip_->select();
  for (std::uint8_t b : header) chip_->transfer(&b, nullptr, 1);
  chip_->transfer(nullptr, got.data(), 3);
  chip_->transfer(nullptr, got.data() + 3, 7);
  chip_->deselect();
  EXPECT_EQ(got, Bytes(content.begin() + 0x2000, content.begin() + 0x200A));
}

// ---- write enable and page program ----------------------------------------------

TEST_F(ChipTest, ProgramNeedsWriteEnableWhichEachProgramUsesUp) {
  load(k128K, 0xFF);
  spi(addressed(spi25::kPageProgram, 0, {0x00}));
  EXPECT_EQ(chipBytes(0, 1), Bytes{0xFF});

  writeEnable();
  EXPECT_TRUE(status() & spi25::kStatusWriteEnabled);
  spi({spi25::kWriteDisable});
  EXPECT_FALSE(status() & spi25::kStatusWriteEnabled);
  spi(addressed(spi25::kPageProgram, 0, {0x00}));
  EXPECT_EQ(chipBytes(0, 1), Bytes{0xFF});

  pageProgram(0, {0x12});
  EXPECT_EQ(chipBytes(0, 1), Bytes{0x12});
  EXPECT_FALSE(status() & spi25::kStatusWriteEnabled);
  spi(addressed(spi25::kPageProgram, 1, {0x34}));
  EXPECT_EQ(chipBytes(1, 1), Bytes{0xFF});
}

TEST_F(ChipTest, ProgramOnlyClearsBits) {
  load(k128K, 0xF0);
  pageProgram(0x100, {0x0F, 0xFF, 0x3C});
  EXPECT_EQ(chipBytes(0x100, 3), (Bytes{0x00, 0xF0, 0x30}));
}

TEST_F(ChipTest, ProgramWrapsInsideItsPage) {
  load(k128K, 0xFF);
  Bytes data = pattern(32, 3);
  pageProgram(0x3F0, data);  // 16 bytes to the page end, 16 from its start
  EXPECT_EQ(chipBytes(0x3F0, 16), Bytes(data.begin(), data.begin() + 16));
  EXPECT_EQ(chipBytes(0x300, 16), Bytes(data.begin() + 16, data.end()));
  EXPECT_EQ(chipBytes(0x400, 1), Bytes{0xFF});  // the next page is untouched
}

TEST_F(ChipTest, ProgramOfMoreThanAPageKeepsTheLastPageOfBytes) {
  load(k128K, 0xFF);
  Bytes data = pattern(256 + 8, 4);
  pageProgram(0x500, data);
  Bytes expected(data.begin() + 256, data.end());
  expected.insert(expected.end(), data.begin() + 8, data.begin() + 256);
  EXPECT_EQ(chipBytes(0x500, 256), expected);
}

// ---- erase -------------------------------------------------------------------

struct EraseCase {
  const char* name;
  Bytes command;  // after write enable
  std::uint64_t begin;
  std::uint64_t end;
};

class ChipErase : public ChipTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(ChipErase, SetsItsRangeToOnesAndNothingElse) {
  const EraseCase& c = GetParam();
  load(k2M, 0x00);
  writeEnable();
  spi(c.command);
  pollUntilReady();
  EXPECT_EQ(chipBytes(c.begin, c.end - c.begin), Bytes(c.end - c.begin, 0xFF));
  if (c.begin > 0) {
    EXPECT_EQ(chipBytes(c.begin - 1, 1), Bytes{0x00});
  }
  if (c.end < k2M) {
    EXPECT_EQ(chipBytes(c.end, 1), Bytes{0x00});
  }
  EXPECT_FALSE(status() & spi25::kStatusWriteEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ChipErase,
    ::testing::Values(
        EraseCase{"Sector", addressed(spi25::kSectorErase, 0x12345), 0x12000, 0x13000},
        EraseCase{"Block32", addressed(spi25::kBlockErase32, 0x12345), 0x10000, 0x18000},
        EraseCase{"Block64", addressed(spi25::kBlockErase64, 0x12345), 0x10000, 0x20000},
        EraseCase{"Chip", {spi25::kChipErase}, 0, k2M},
        EraseCase{"ChipAlt", {spi25::kChipEraseAlt}, 0, k2M}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChipTest, EraseRunsOnlyWhenChipSelectRisesRightAfterTheAddress) {
  load(k128K, 0x00);
  writeEnable();
  spi(addressed(spi25::kSectorErase, 0x1000, {0x00}));
  writeEnable();
  spi({spi25::kChipErase, 0x00});
  EXPECT_EQ(chipBytes(0x1000, 1), Bytes{0x00});
  EXPECT_EQ(chipBytes(0, 1), Bytes{0x00});
}

// ---- busy polling ---------------------------------------------------------------

TEST_F(ChipTest, BusyLastsTheConfiguredPollsAndIgnoresAllButStatusReads) {
  path_ = dir_.file("chip.bin");
  test::writeChipFile(path_, k128K, 0x00);
  ChipOptions options;
  options.busy = BusyPolls{1, 3, 4, 6, 2};
  chip_ = SpiFlashChip::open(path_, options, nullptr);
  ASSERT_TRUE(chip_);

  writeEnable();
  spi({spi25::kChipErase});
  // A busy chip does not answer reads, nor take new commands.
  EXPECT_EQ(spi(addressed(spi25::kRead, 0), 2), (Bytes{0xFF, 0xFF}));
  spi({spi25::kWriteEnable});
  spi(addressed(spi25::kPageProgram, 0, {0x00}));
  // WEL stays up until the erase ends.
  EXPECT_EQ(status(), spi25::kStatusBusy | spi25::kStatusWriteEnabled);
  // Polls inside one long status read count too.
  EXPECT_EQ(spi({spi25::kReadStatus}, 6), (Bytes{3, 3, 3, 3, 3, 0}));
  EXPECT_EQ(spi(addressed(spi25::kRead, 0), 1), Bytes{0xFF});  // erased, not programmed

  writeEnable();
  spi(addressed(spi25::kPageProgram, 0, {0x5A}));
  EXPECT_EQ(pollUntilReady(), 2);
  EXPECT_EQ(chipBytes(0, 1), Bytes{0x5A});
}

// ---- block protection -------------------------------------------------------------

struct ProtectCase {
  std::uint8_t status;
  std::uint64_t begin;  // protected range on a 2 MiB chip
  std::uint64_t end;
};

class ChipProtection : public ChipTest, public ::testing::WithParamInterface<ProtectCase> {};

TEST_P(ChipProtection, ProtectedRangeSilentlyKeepsItsBytesAndTheRestWorks) {
  const ProtectCase& c = GetParam();
  load(k2M, 0xFF, c.status);
  std::vector<std::uint64_t> probes{0, c.begin, c.end - 256, k2M - 256};
  if (c.begin > 0) probes.push_back(c.begin - 256);
  if (c.end < k2M) probes.push_back(c.end);
  for (std::uint64_t at : probes) {
    bool locked = at >= c.begin && at < c.end;
    pageProgram(static_cast<std::uint32_t>(at), {0x00});
    EXPECT_EQ(chipBytes(at, 1), Bytes{static_cast<std::uint8_t>(locked ? 0xFF : 0x00)}) << at;
    writeEnable();
    spi(addressed(spi25::kSectorErase, static_cast<std::uint32_t>(at)));
    pollUntilReady();
    EXPECT_EQ(chipBytes(at, 1), Bytes{0xFF}) << at;
  }
  // Chip erase is refused while anything is protected.
  pageProgram(0, {0x00});
  writeEnable();
  spi({spi25::kChipErase});
  pollUntilReady();
  EXPECT_EQ(chipBytes(0, 1), Bytes{static_cast<std::uint8_t>(c.begin == 0 ? 0xFF : 0x00)});
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ChipProtection,
    ::testing::Values(ProtectCase{0x04, k2M - 0x10000, k2M},          // BP0: top 64 KiB
                      ProtectCase{0x0C, k2M - 0x40000, k2M},          // BP1|BP0: top 256 KiB
                      ProtectCase{0x14, k2M - 0x100000, k2M},         // BP2|BP0: top half
                      ProtectCase{0x18, 0, k2M},                      // BP2|BP1: 2 MiB, all
                      ProtectCase{0x1C, 0, k2M},                      // all
                      ProtectCase{0x24, 0, 0x10000},                  // TB|BP0: bottom 64 KiB
                      ProtectCase{0x2C, 0, 0x40000}),                 // TB: bottom 256 KiB
    [](const auto& info) { return "Status" + std::to_string(info.param.status); });

TEST_F(ChipTest, StatusWriteNeedsWriteEnableAndKeepsWipAndWelForTheChip) {
  load(k128K, 0xFF);
  spi({spi25::kWriteStatus, 0x1C});
  EXPECT_EQ(status(), 0);
  writeEnable();
  spi({spi25::kWriteStatus, 0xFF});
  pollUntilReady();
  EXPECT_EQ(status(), 0xBC);  // W25X: BP0..BP2, TB and SRP; WIP and WEL stay the chip's
  pageProgram(0, {0x00});
  EXPECT_EQ(chipBytes(0, 1), Bytes{0xFF});
  // Unprotect, then the same program takes.
  writeEnable();
  spi({spi25::kWriteStatus, 0x00});
  pollUntilReady();
  pageProgram(0, {0x00});
  EXPECT_EQ(chipBytes(0, 1), Bytes{0x00});
}

// ---- direct path ----------------------------------------------------------------

TEST_F(ChipTest, DirectPathKeepsTheChipRules) {
  load(k2M, 0xF0, 0x04);  // top 64 KiB protected
  Bytes data(0x20000, 0x0F);
  std::uint64_t at = k2M - 0x20000;
  EXPECT_TRUE(chip_->program(at, data.data(), data.size()));
  EXPECT_EQ(chipBytes(at, 1), Bytes{0x00});                      // AND, not copy
  EXPECT_EQ(chipBytes(k2M - 0x10000, 1), Bytes{0xF0});           // protected
  EXPECT_TRUE(chip_->erase(at, 0x20000));
  EXPECT_EQ(chipBytes(at, 0x10000), Bytes(0x10000, 0xFF));
  EXPECT_EQ(chipBytes(k2M - 1, 1), Bytes{0xF0});
  EXPECT_FALSE(chip_->eraseAll());
  EXPECT_EQ(chipBytes(0, 1), Bytes{0xF0});

  chip_->setStatus(0);
  EXPECT_TRUE(chip_->eraseAll());
  EXPECT_EQ(chipBytes(k2M - 1, 1), Bytes{0xFF});
}

TEST_F(ChipTest, DirectPathRefusesRangesThatLeaveTheChip) {
  load(k128K, 0xFF);
  Bytes buffer(16, 0x00);
  EXPECT_FALSE(chip_->program(k128K - 8, buffer.data(), buffer.size()));
  EXPECT_EQ(chipBytes(k128K - 8, 8), Bytes(8, 0xFF));
  EXPECT_FALSE(chip_->read(k128K - 8, buffer.data(), buffer.size()));
  EXPECT_FALSE(chip_->read(UINT64_MAX - 4, buffer.data(), buffer.size()));
  EXPECT_FALSE(chip_->erase(k128K, 1));
  EXPECT_TRUE(chip_->read(k128K - 16, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer, Bytes(16, 0xFF));
}

TEST_F(ChipTest, SixteenMebibyteChipReachesItsLastPageOverTheBus) {
  path_ = dir_.file("chip.bin");
  test::writeChipFile(path_, 16 << 20, 0xFF);
  chip_ = SpiFlashChip::open(path_, {}, nullptr);
  ASSERT_TRUE(chip_);
  Bytes data = pattern(256, 9);
  pageProgram((16 << 20) - 256, data);
  EXPECT_EQ(spi(addressed(spi25::kRead, (16 << 20) - 256), 256), data);
  Bytes direct(256);
  EXPECT_TRUE(chip_->read((16 << 20) - 256, direct.data(), direct.size()));
  EXPECT_EQ(direct, data);
}

}  // namespace
}  // namespace brevix::sim
