// The flash layer over the simulated programmer's transport: how each
// part is erased (chip, die or block erases, a range by the largest that
// fit), addressed above 16 MiB, identified (AMIC's continuation byte, the
// size SFDP tells, a chip the table lacks from its SFDP alone), its status
// written (31h, 11h) and unlocked (SST26); a failed Spansion program;
// parts the table does not have (a bank register alone); chips slower
// than the layer's status reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

#include "devices/chips/chip_table.h"
#include "devices/chips/spi25_commands.h"
#include "devices/ostrave/erase_plan.h"
#include "devices/ostrave/sim_transport.h"
#include "devices/ostrave/spi_flash.h"
#include "devices/sim/spi_flash_chip.h"
#include "tests/devices/chip_files.h"

namespace brevix::ostrave {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::pattern;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

// Between the transport and the chip: the head of every command sent (its
// opcode and up to four address bytes, or the values of a status write).
class Recorder final : public sim::SpiDevice {
 public:
  void attach(sim::SpiDevice& chip) { chip_ = &chip; }
  void select() override {
    chip_->select();
    current_.clear();
  }
  void transfer(const std::uint8_t* mosi, std::uint8_t* miso, std::size_t n) override {
    for (std::size_t i = 0; i < n && current_.size() < 5; ++i) {
      current_.push_back(mosi != nullptr ? mosi[i] : 0xFF);
    }
    chip_->transfer(mosi, miso, n);
  }
  void deselect() override {
    chip_->deselect();
    if (!current_.empty()) commands_.push_back(current_);
  }
  // The commands with one of `opcodes`, in order.
  std::vector<Bytes> only(std::initializer_list<std::uint8_t> opcodes) const {
    std::vector<Bytes> kept;
    for (const Bytes& command : commands_) {
      if (std::find(opcodes.begin(), opcodes.end(), command[0]) != opcodes.end()) {
        kept.push_back(command);
      }
    }
    return kept;
  }
  void clear() { commands_.clear(); }

 private:
  sim::SpiDevice* chip_ = nullptr;
  Bytes current_;
  std::vector<Bytes> commands_;
};

// Every opcode that erases, leaves or enters 4-byte mode, or unlocks.
const std::initializer_list<std::uint8_t> kEraseTraffic = {
    0x20, 0x21, 0x52, 0x53, 0x5C, 0x60, 0xC7, 0xC4, 0xD8, 0xDC, 0xB7, 0xE9, 0x98, 0xC5};

Bytes addressed(std::uint8_t opcode, std::uint32_t address, int bytes) {
  Bytes command{opcode};
  for (int i = bytes - 1; i >= 0; --i) command.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  return command;
}

class SpiFlashTest : public ::testing::Test {
 protected:
  void insert(const chips::ChipInfo& part, sim::BusyPolls busy = {}, bool failingProgram = false) {
    part_ = part;
    path_ = dir_.file("chip.bin");
    test::writeSparseFile(path_, part.size);
    sim::ChipOptions options;
    options.part = &part_;
    options.busy = busy;
    options.status = 0;
    options.failingProgram = failingProgram;
    std::string error;
    chip_ = sim::SpiFlashChip::open(path_, options, &error);
    ASSERT_TRUE(chip_) << error;
    recorder_.attach(*chip_);
    link_.attach(recorder_);
  }
  Bytes file(std::uint64_t offset, std::size_t n) { return test::readBytes(path_, offset, n); }
  void erase(std::uint64_t offset, std::size_t n) {
    test::writeBytes(path_, offset, Bytes(n, 0xFF));
  }
  bool erasedAt(std::uint64_t offset, std::size_t n) { return file(offset, n) == Bytes(n, 0xFF); }
  bool untouchedAt(std::uint64_t offset, std::size_t n) { return file(offset, n) == Bytes(n, 0x00); }

  test::TempDir dir_;
  std::string path_;
  chips::ChipInfo part_{};
  std::unique_ptr<sim::SpiFlashChip> chip_;
  Recorder recorder_;
  SimTransport link_;
  SpiFlash flash_{link_};
};

const chips::ChipInfo& named(const char* name) {
  const chips::ChipInfo* chip = chips::findChipByName(name);
  EXPECT_NE(chip, nullptr) << name;
  return *chip;
}

const chips::ChipInfo& usual(std::uint32_t jedecId) {
  const chips::ChipInfo* chip = chips::findChip(jedecId);
  EXPECT_NE(chip, nullptr) << std::hex << jedecId;
  return *chip;
}

// ---- erasing --------------------------------------------------------------------------

struct ChipEraseCase {
  const char* what;
  const chips::ChipInfo* part;
  std::vector<Bytes> sent;  // the erase traffic; a count of one command below
  std::size_t repeated = 0;  // the last command stands for this many, at rising addresses
};

class ChipErases : public SpiFlashTest, public ::testing::WithParamInterface<ChipEraseCase> {};

// Each part by what it has: C7h; block erases where it has no chip erase;
// a die erase (C4h, in 4-byte mode: it has no 4-byte twin) for each die;
// SST26's global unlock first.
TEST_P(ChipErases, EraseTheWholeChipByWhatThePartHas) {
  const ChipEraseCase& c = GetParam();
  insert(*c.part);  // reads as 0x00 throughout
  ASSERT_EQ(flash_.eraseChip(part_), FlashFailure::None);
  std::vector<Bytes> sent = recorder_.only(kEraseTraffic);
  if (c.repeated > 0) {
    ASSERT_EQ(sent.size(), c.sent.size() - 1 + c.repeated);
    EXPECT_EQ(sent.back()[0], c.sent.back()[0]);
    sent.resize(c.sent.size());
  }
  EXPECT_EQ(sent, c.sent);
  for (std::uint64_t at : {std::uint64_t{0}, part_.size / 2 - 4096, part_.size - 4096}) {
    EXPECT_TRUE(erasedAt(at, 4096)) << std::hex << at;
  }
  flash_.leave(part_);
  EXPECT_FALSE(chip_->inFourByteMode());
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ChipErases,
    ::testing::Values(
        ChipEraseCase{"W25Q128JV", &usual(0xEF4018), {{0xC7}}},
        ChipEraseCase{"W25X05", &usual(0xEF3010), {{0xD8, 0, 0, 0}}},
        ChipEraseCase{"MT25QL512", &usual(0x20BA20), {{0xDC, 0, 0, 0, 0}}, 1024},
        ChipEraseCase{"N25Q512A", &named("N25Q512A"),
                      {{0xB7}, {0xC4, 0, 0, 0, 0}, {0xC4, 0x02, 0, 0, 0}}},
        ChipEraseCase{"SST26VF064B", &usual(0xBF2643), {{0x98}, {0xC7}}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SpiFlashTest, ARangeIsErasedByTheLargestCommandsThatFitAndNothingAround) {
  insert(usual(0xEF4018));  // W25Q128JV
  ASSERT_EQ(flash_.eraseRange(part_, 0x1000, 0x3F000), FlashFailure::None);
  std::vector<Bytes> expected;
  for (std::uint32_t at = 0x1000; at < 0x8000; at += 0x1000) expected.push_back(addressed(0x20, at, 3));
  expected.push_back(addressed(0x52, 0x8000, 3));
  for (std::uint32_t at : {0x10000u, 0x20000u, 0x30000u}) expected.push_back(addressed(0xD8, at, 3));
  EXPECT_EQ(recorder_.only(kEraseTraffic), expected);
  EXPECT_TRUE(untouchedAt(0, 0x1000));
  EXPECT_TRUE(erasedAt(0x1000, 0x3F000));
  EXPECT_TRUE(untouchedAt(0x40000, 0x1000));

  recorder_.clear();
  EXPECT_EQ(flash_.eraseRange(part_, 0x800, 0x1000), FlashFailure::Unsupported);
  EXPECT_TRUE(recorder_.only(kEraseTraffic).empty());
  EXPECT_TRUE(untouchedAt(0, 0x1000));
}

struct HighRangeCase {
  const char* what;
  std::uint32_t jedec;
  std::vector<Bytes> sent;
};

class HighRanges : public SpiFlashTest, public ::testing::WithParamInterface<HighRangeCase> {};

// Across 16 MiB: native parts by the 4-byte twins; the others in 4-byte
// mode, entered once.
TEST_P(HighRanges, AreErasedInTheChipsWayPast16MiB) {
  insert(usual(GetParam().jedec));
  const std::uint32_t from = 16 * MiB - 4 * KiB;
  ASSERT_EQ(flash_.eraseRange(part_, from, 72 * KiB), FlashFailure::None);
  EXPECT_EQ(recorder_.only(kEraseTraffic), GetParam().sent);
  EXPECT_TRUE(untouchedAt(from - 4096, 4096));
  EXPECT_TRUE(erasedAt(from, 72 * KiB));
  EXPECT_TRUE(untouchedAt(from + 72 * KiB, 4096));
  EXPECT_TRUE(untouchedAt(0, 0x11000)) << "nothing wrapped below";
}

INSTANTIATE_TEST_SUITE_P(
    Parts, HighRanges,
    ::testing::Values(
        HighRangeCase{"W25Q256JVByMode", 0xEF4019,
                      {{0xB7}, addressed(0x20, 0xFFF000, 4), addressed(0xD8, 0x1000000, 4),
                       addressed(0x20, 0x1010000, 4)}},
        HighRangeCase{"MX25L25645GNative", 0xC22019,
                      {addressed(0x21, 0xFFF000, 4), addressed(0xDC, 0x1000000, 4),
                       addressed(0x21, 0x1010000, 4)}}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- status writes ------------------------------------------------------------------------

struct StatusCase {
  const char* what;
  std::uint32_t jedec;
  std::uint32_t status;  // the new value
  std::vector<Bytes> sent;
};

class StatusWrites : public SpiFlashTest, public ::testing::WithParamInterface<StatusCase> {};

// 01h with the registers it takes, then 31h or 11h for a register that
// changes and has its own command.
TEST_P(StatusWrites, UseTheCommandsOfTheLayout) {
  const StatusCase& c = GetParam();
  insert(usual(c.jedec));
  ASSERT_EQ(flash_.writeStatus(part_, c.status, false), FlashFailure::None);
  EXPECT_EQ(recorder_.only({0x01, 0x31, 0x11}), c.sent);
  EXPECT_EQ(chip_->status() & part_.protection->writable, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, StatusWrites,
    ::testing::Values(
        StatusCase{"W25Q128JVBothBy01h", 0xEF4018, 0x4004, {{0x01, 0x04, 0x40}}},
        StatusCase{"XT25F64BSr2By31h", 0x0B4017, 0x4004, {{0x01, 0x04}, {0x31, 0x40}}},
        StatusCase{"XT25F64BSr2Unchanged", 0x0B4017, 0x0004, {{0x01, 0x04}}},
        StatusCase{"GD25F64FSr3By11h", 0xC84317, 0x100004, {{0x01, 0x04}, {0x11, 0x10}}},
        StatusCase{"S25FL128LAllThreeBy01h", 0x016018, 0x4004, {{0x01, 0x04, 0x40, 0x00}}}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- SST26 and Spansion -----------------------------------------------------------------

TEST_F(SpiFlashTest, Sst26IsUnlockedBeforeEachProgram) {
  insert(usual(0xBF2643));  // SST26VF064B: every block locked at power-on
  erase(0, 4096);
  Bytes image = pattern(512, 6);
  Bytes back(image.size());
  ASSERT_EQ(flash_.program(part_, 0, image.data(), image.size(), back.data(), nullptr),
            FlashFailure::None);
  EXPECT_EQ(back, image);
  std::vector<Bytes> sent = recorder_.only({0x98, 0x02});
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), Bytes{0x98});
}

// S25FL-S: a failed page program leaves P_ERR up and the part busy until
// 30h clears it; the layer says where it failed and clears it.
TEST_F(SpiFlashTest, AFailedSpansionProgramIsReportedAndCleared) {
  insert(usual(0x012018), {}, true);  // S25FL128S, programs that do not take
  erase(0, 8192);
  Bytes image = pattern(1024, 8);
  ASSERT_EQ(flash_.program(part_, 0x100, image.data(), image.size(), nullptr, nullptr),
            FlashFailure::ProgramFailed);
  EXPECT_EQ(flash_.failedAt(), 0x100u);
  EXPECT_FALSE(chip_->busy());
  EXPECT_EQ(chip_->status() & 0x60, 0u);
  EXPECT_EQ(recorder_.only({0x30}).size(), 1u);
  EXPECT_EQ(chip_->pagePrograms(), 1u) << "nothing more was sent once it failed";
}

// ---- identifying ----------------------------------------------------------------------

TEST_F(SpiFlashTest, AmicsContinuationByteLeadsToItsRow) {
  insert(usual(0x372010));  // A25L05PU: 7Fh 37h 20h 10h
  auto chip = flash_.identify();
  ASSERT_TRUE(chip);
  EXPECT_STREQ(chip->info.name, "A25L05PU");
  EXPECT_EQ(chip->jedecId, 0x372010u);
  EXPECT_EQ(chip->answer, 0x7F3720u);
  EXPECT_TRUE(chip->inTable());
}

TEST_F(SpiFlashTest, PartsOfSeveralSizesBehindOneIdArePickedBySfdp) {
  for (auto [name, size] : {std::pair{"W77Q16JW", 2 * MiB}, std::pair{"W77Q32JW", 4 * MiB}}) {
    insert(*chips::findChip(0xEF8A16, size));
    auto chip = flash_.identify();
    ASSERT_TRUE(chip);
    EXPECT_STREQ(chip->info.name, name);
    EXPECT_EQ(chip->info.size, size);
  }
}

// A part above 16 MiB that the table lacks, answering the SFDP the
// simulator builds for a row: its size, erase sizes and way past 16 MiB
// come from there, and reach its top without wrapping. Every such row.
TEST_F(SpiFlashTest, ATableRowsSfdpAloneIsEnoughToReachTheWholeChip) {
  int checked = 0;
  for (const chips::ChipInfo& row : chips::chipTable()) {
    if (row.namedOnly || !row.sfdp || row.size <= 16 * MiB) continue;
    SCOPED_TRACE(row.name);
    chips::ChipInfo unknown = row;
    unknown.jedecId = 0xD54000 | static_cast<std::uint32_t>(checked);
    insert(unknown);
    auto chip = flash_.identify();
    ASSERT_TRUE(chip);
    ASSERT_EQ(chip->source, FlashChip::Source::Sfdp);
    const chips::ChipInfo& found = chip->info;
    EXPECT_EQ(found.size, row.size);
    std::vector<std::uint32_t> sizes = eraseSizes(row);
    if (sizes.size() > 4) sizes.resize(4);
    EXPECT_EQ(eraseSizes(found), sizes);
    EXPECT_EQ(found.fourByte.native, row.fourByte.native);
    EXPECT_EQ(found.fourByte.mode, row.fourByte.mode);
    EXPECT_EQ(found.fourByte.bankWrite, row.fourByte.bankWrite);
    ASSERT_TRUE(SpiFlash::reachesPastThreeBytes(found));

    const std::uint64_t top = row.size - row.pageSize;
    Bytes image = pattern(row.pageSize, static_cast<std::uint32_t>(checked));
    Bytes back(image.size());
    ASSERT_EQ(flash_.eraseRange(found, row.size - smallestErase(found), smallestErase(found)),
              FlashFailure::None);
    ASSERT_EQ(flash_.program(found, top, image.data(), image.size(), back.data(), nullptr),
              FlashFailure::None);
    EXPECT_EQ(back, image);
    EXPECT_EQ(file(top, image.size()), image);
    EXPECT_TRUE(untouchedAt(top & 0xFFFFFF, image.size()));
    flash_.leave(found);
    EXPECT_FALSE(chip_->inFourByteMode());
    EXPECT_EQ(chip_->bank(), 0);
    flash_.beginCall();
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

// Nothing in its SFDP says how to reach past 16 MiB: only three bytes.
TEST_F(SpiFlashTest, AnSfdpThatNamesNoWayPast16MiBLeavesThreeBytes) {
  chips::ChipInfo part = usual(0xEF4019);
  part.jedecId = 0xD54019;
  part.fourByte = {};
  insert(part);
  auto chip = flash_.identify();
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->source, FlashChip::Source::Sfdp);
  EXPECT_EQ(chip->info.size, 32 * MiB);
  EXPECT_FALSE(SpiFlash::reachesPastThreeBytes(chip->info));
  EXPECT_FALSE(planErase(chip->info, 16 * MiB, 4 * KiB));
}

// ---- past 16 MiB ----------------------------------------------------------------------

TEST_F(SpiFlashTest, AChipWithOnlyABankRegisterIsReachedAboveAndLeftInBankZero) {
  chips::ChipInfo banked = *chips::findChip(0xEF4019);
  banked.fourByte = {false, false, false, spi25::kExtendedAddressWrite,
                     spi25::kExtendedAddressRead, true};
  insert(banked);
  const std::uint64_t high = (16 << 20) + 0x2000;
  erase(high - 4096, 8192);
  erase(0x2000 - 4096, 8192);  // where three bytes would have gone
  Bytes image = pattern(8192, 3);
  Bytes back(image.size());
  // The block crosses from bank 0 into bank 1.
  ASSERT_EQ(flash_.program(part_, high - 4096, image.data(), image.size(), back.data(), nullptr),
            FlashFailure::None);
  EXPECT_EQ(back, image);
  EXPECT_EQ(file(high - 4096, image.size()), image);
  EXPECT_EQ(file(0x1000, 4096), Bytes(4096, 0xFF));
  EXPECT_EQ(chip_->bank(), 1);
  Bytes again(image.size());
  flash_.beginCall();
  ASSERT_TRUE(flash_.read(part_, high - 4096, again.data(), again.size()));
  EXPECT_EQ(again, image);
  flash_.leave(part_);
  EXPECT_EQ(chip_->bank(), 0);
}

TEST_F(SpiFlashTest, FourByteModeIsEnteredForTheCallAndLeftOnRequest) {
  insert(*chips::findChip(0xEF4019));
  const std::uint64_t high = (24 << 20);
  erase(high, 256);
  Bytes image = pattern(256, 4);
  Bytes back(256);
  ASSERT_EQ(flash_.program(part_, high, image.data(), 256, back.data(), nullptr),
            FlashFailure::None);
  EXPECT_EQ(file(high, 256), image);
  EXPECT_TRUE(chip_->inFourByteMode());
  flash_.leave(part_);
  EXPECT_FALSE(chip_->inFourByteMode());
}

struct SlowCase {
  const char* what;
  std::uint32_t jedec;
  sim::BusyPolls busy;
};

class SlowChips : public SpiFlashTest, public ::testing::WithParamInterface<SlowCase> {};

// Words and pages that outlast their status reads make the chip ignore
// what follows; the layer must notice and send it again, and never send a
// page that took a second time.
TEST_P(SlowChips, StillGetEveryByte) {
  insert(*chips::findChip(GetParam().jedec), GetParam().busy);
  erase(0, 3 * 8192);
  Bytes image = pattern(3 * 8192, 9);
  Bytes back(image.size());
  ASSERT_EQ(flash_.program(part_, 0, image.data(), image.size(), back.data(), nullptr),
            FlashFailure::None);
  EXPECT_EQ(back, image);
  EXPECT_EQ(file(0, image.size()), image);
  EXPECT_EQ(chip_->reprogrammedPages(), 0u);
}

sim::BusyPolls slow(int pageProgram, int aaiWord) {
  sim::BusyPolls busy;
  busy.pageProgram = pageProgram;
  busy.aaiWord = aaiWord;
  return busy;
}

INSTANTIATE_TEST_SUITE_P(Parts, SlowChips,
                         ::testing::Values(SlowCase{"PageProgram", 0xEF4018, slow(40, 1)},
                                           SlowCase{"AaiWords", 0xBF2541, slow(2, 7)}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace brevix::ostrave
