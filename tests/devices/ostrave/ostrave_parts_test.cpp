// libostrave with the chips users have on their desks, through both back
// ends: parts above 16 MiB (and what a 3-byte access would have hit), SST's
// AAI writing, protection refused with its reason and cleared, the chip's
// identity, and several programmers at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "devices/chips/chip_table.h"
#include "tests/devices/ostrave/ostrave_fixture.h"

namespace brevix::test {
namespace {

constexpr std::uint64_t k16M = 16 << 20;
constexpr std::uint64_t kMiB = 1 << 20;

OstraveChipInfo chipInfo(const OstraveApi& api, int handle, int* ok) {
  OstraveChipInfo info{};
  info.struct_size = sizeof info;
  *ok = api.chipInfo(handle, &info);
  return info;
}

Bytes statusOf(const OstraveApi& api, int handle) {
  Bytes regs(3, 0xEE);
  int count = 0;
  if (!api.readStatus(handle, regs.data(), 3, &count)) return {};
  regs.resize(static_cast<std::size_t>(count));
  return regs;
}

// ---- past 16 MiB -----------------------------------------------------------------------

struct LargeCase {
  const char* part;
  const char* jedec;
  std::uint64_t size;
  int code;
};

class OstraveLargeChips
    : public OstraveFixture,
      public ::testing::WithParamInterface<std::tuple<BackendUnderTest, LargeCase>> {
 protected:
  BackendUnderTest backend() const override { return std::get<0>(GetParam()); }
  const LargeCase& chip() const { return std::get<1>(GetParam()); }
};

// A block across the 16 MiB line and the chip's last block: their bytes
// read back equal and sit at their own offsets of the chip file, while the
// offsets three address bytes would have reached stay erased.
TEST_P(OstraveLargeChips, BytesAbove16MiBLandWhereTheyBelongAndReadBack) {
  writeSparseFile(chip_, chip().size);
  sim_.set(SimSetting::jedec, chip().jedec);
  const auto across = static_cast<std::uint32_t>(k16M - 4096);
  const auto top = static_cast<std::uint32_t>(chip().size - 0x10000);
  // Erased where the blocks go and where a wrap would put them.
  for (std::uint64_t at : {std::uint64_t{across}, std::uint64_t{top}, top % k16M}) {
    writeBytes(chip_, at, Bytes(kBlock, 0xFF));
  }
  writeBytes(chip_, 0, Bytes(4096, 0xFF));  // the wrap of the crossing block's upper half
  int handle = connect();
  int family = 0;
  int code = 0;
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(code, chip().code);
  int ok = 0;
  OstraveChipInfo info = chipInfo(api_, handle, &ok);
  ASSERT_TRUE(ok);
  EXPECT_STREQ(info.name, chip().part);
  EXPECT_TRUE(info.flags & OSTRAVE_CHIP_4BYTE);

  ASSERT_TRUE(api_.setFlashInfo(handle, 5, static_cast<int>(chip().size)));
  ASSERT_TRUE(api_.setWriteTime(handle, 500));
  for (std::uint32_t at : {across, top}) {
    Bytes image = pattern(kBlock, at);
    int written = 0;
    ASSERT_TRUE(program(handle, at, image, &written)) << std::hex << at;
    EXPECT_EQ(written, kBlock);
    Bytes back;
    ASSERT_TRUE(read(handle, at, back, kBlock));
    EXPECT_EQ(back, image) << std::hex << at;
    EXPECT_EQ(chipBytes(at, kBlock), image) << std::hex << at;
  }
  EXPECT_EQ(chipBytes(0, 4096), Bytes(4096, 0xFF));
  EXPECT_EQ(chipBytes(top % k16M, kBlock), Bytes(kBlock, 0xFF));
  Bytes past;
  EXPECT_FALSE(read(handle, static_cast<std::uint32_t>(chip().size), past, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Parts, OstraveLargeChips,
    ::testing::Combine(
        ::testing::Values(kSimBackend, kCh341aBackend, kCh347Backend, kFt232hBackend),
        ::testing::Values(LargeCase{"W25Q256JV", "EF4019", 32 << 20, 24},
                          LargeCase{"MX25L25645G", "C22019", 32 << 20, 24},
                          LargeCase{"W25Q01JV", "EF4021", 128 << 20, 26})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).part;
    });

// ---- SST --------------------------------------------------------------------------------

TEST_P(OstraveBackends, Sst25vf016bComesUpProtectedAndWritesByAaiOnceCleared) {
  useChip(2 * kMiB, 0xFF);
  sim_.set(SimSetting::jedec, "BF2541");
  int handle = connect();
  int ok = 0;
  OstraveChipInfo info = chipInfo(api_, handle, &ok);
  ASSERT_TRUE(ok);
  EXPECT_STREQ(info.name, "SST25VF016B");
  EXPECT_STREQ(info.maker, "SST");
  EXPECT_TRUE(info.flags & OSTRAVE_CHIP_AAI);

  int written = -1;
  EXPECT_FALSE(program(handle, 0x100, Bytes(16, 0x00), &written));
  std::string why;
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_PROTECTED);
  EXPECT_NE(why.find("clear protection first"), std::string::npos) << why;
  ASSERT_TRUE(api_.clearProtection(handle));
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_NONE);
  EXPECT_EQ(why, "");

  // Odd start and odd end: a byte program at each side of the AAI words.
  Bytes image = pattern(kBlock - 1, 21);
  ASSERT_TRUE(program(handle, 0x1001, image, &written));
  EXPECT_EQ(written, kBlock - 1);
  EXPECT_EQ(chipBytes(0x1001, image.size()), image);
  EXPECT_EQ(chipBytes(0x1000, 1), Bytes{0xFF});
  EXPECT_EQ(chipBytes(0x1000 + kBlock, 1), Bytes{0xFF});
  ASSERT_TRUE(api_.initFlash(handle));
  EXPECT_EQ(chipBytes(0x1001, 16), Bytes(16, 0xFF));
}

// ---- protection ---------------------------------------------------------------------------

TEST_P(OstraveBackends, ProtectionIsRefusedWithItsReasonAndClearedOnRequest) {
  useChip(16 * kMiB, 0x5A);
  sim_.set(SimSetting::status, "0x1C");  // W25Q128JV: everything
  int handle = connect();
  EXPECT_EQ(statusOf(api_, handle), (Bytes{0x1C, 0x00}));
  std::uint64_t begin = 1;
  std::uint64_t end = 1;
  ASSERT_TRUE(api_.protection(handle, &begin, &end));
  EXPECT_EQ(begin, 0u);
  EXPECT_EQ(end, 16 * kMiB);

  EXPECT_FALSE(api_.initFlash(handle));
  std::string why;
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_PROTECTED);
  EXPECT_EQ(why, "chip erase refused: block protection is on (status register 0x1C, "
                 "0x000000-0xFFFFFF protected): clear protection first");
  int written = -1;
  EXPECT_FALSE(program(handle, 0, Bytes(16, 0x00), &written));
  EXPECT_EQ(written, 0);
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_PROTECTED);
  EXPECT_NE(why.find("program at 0x000000 refused"), std::string::npos) << why;
  EXPECT_EQ(chipBytes(0, 16), Bytes(16, 0x5A));

  ASSERT_TRUE(api_.clearProtection(handle));
  EXPECT_EQ(statusOf(api_, handle), (Bytes{0x00, 0x00}));
  ASSERT_TRUE(api_.initFlash(handle));
  EXPECT_EQ(chipBytes(0, 16), Bytes(16, 0xFF));
}

TEST_P(OstraveBackends, ClearingAlsoUndoesTheComplementAndKeepsTheOtherBits) {
  useChip(8 * kMiB, 0xFF);
  sim_.set(SimSetting::jedec, "EF4017");
  sim_.set(SimSetting::status, "0x00,0x42");  // W25Q64JV: CMP and QE, so all is protected
  int handle = connect();
  std::uint64_t begin = 1;
  std::uint64_t end = 1;
  ASSERT_TRUE(api_.protection(handle, &begin, &end));
  EXPECT_EQ(end - begin, 8 * kMiB);
  ASSERT_TRUE(api_.clearProtection(handle));
  EXPECT_EQ(statusOf(api_, handle), (Bytes{0x00, 0x02}));
  ASSERT_TRUE(api_.protection(handle, &begin, &end));
  EXPECT_EQ(begin, 0u);
  EXPECT_EQ(end, 0u);
}

TEST_P(OstraveBackends, AStatusWriteProtectsTheTopAndTheRestStaysWritable) {
  useChip(16 * kMiB, 0xFF);
  int handle = connect();
  const unsigned char bp0[] = {0x04};
  ASSERT_TRUE(api_.writeStatus(handle, bp0, 1, 0));
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  ASSERT_TRUE(api_.protection(handle, &begin, &end));
  EXPECT_EQ(begin, 16 * kMiB - 256 * 1024);  // W25Q128JV: the upper 1/64
  EXPECT_EQ(end, 16 * kMiB);
  int written = 0;
  auto top = static_cast<std::uint32_t>(begin);
  EXPECT_FALSE(program(handle, top - 16, Bytes(32, 0x00), &written));  // crosses into it
  EXPECT_EQ(chipBytes(top - 16, 16), Bytes(16, 0xFF));
  EXPECT_TRUE(program(handle, top - 32, Bytes(32, 0x00), &written));
  // Volatile bits go the same way; a W25X has none.
  const unsigned char none[] = {0x00};
  EXPECT_TRUE(api_.writeStatus(handle, none, 1, OSTRAVE_STATUS_VOLATILE));
  EXPECT_EQ(statusOf(api_, handle), (Bytes{0x00, 0x00}));
  useChip(2 * kMiB, 0xFF);
  EXPECT_TRUE(api_.setFlashInfo(handle, 5, 0));
  EXPECT_FALSE(api_.writeStatus(handle, none, 1, OSTRAVE_STATUS_VOLATILE));
  EXPECT_EQ(lastError(handle), OSTRAVE_ERROR_UNSUPPORTED);
  const unsigned char two[] = {0x00, 0x00};
  EXPECT_FALSE(api_.writeStatus(handle, two, 2, 0));
  EXPECT_EQ(lastError(handle), OSTRAVE_ERROR_ARGUMENT);
}

TEST_P(OstraveBackends, StatusBitsHaveTheirNames) {
  useChip(16 * kMiB, 0xFF);
  int handle = connect();
  struct Name {
    int reg;
    int bit;
    const char* name;
  };
  for (Name n : {Name{0, 2, "BP0"}, Name{0, 5, "TB"}, Name{0, 6, "SEC"}, Name{0, 7, "SRP0"},
                 Name{1, 1, "QE"}, Name{1, 6, "CMP"}, Name{1, 2, ""}}) {
    char text[16] = "x";
    ASSERT_TRUE(api_.bitName(handle, n.reg, n.bit, text, sizeof text));
    EXPECT_STREQ(text, n.name);
  }
  char text[16];
  EXPECT_FALSE(api_.bitName(handle, 2, 0, text, sizeof text));
  EXPECT_FALSE(api_.bitName(handle, 0, 8, text, sizeof text));
}

// ---- identity --------------------------------------------------------------------------------

TEST_P(OstraveBackends, TheChipTellsItsNameAndAnUnknownOneItsSizeOrThatItCannot) {
  useChip(16 * kMiB, 0xFF);
  int handle = connect();
  int ok = 0;
  OstraveChipInfo info = chipInfo(api_, handle, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.jedec_id, 0xEF4018u);
  EXPECT_STREQ(info.name, "W25Q128JV");
  EXPECT_STREQ(info.maker, "Winbond");
  EXPECT_EQ(info.size, 16 * kMiB);
  EXPECT_EQ(info.page_size, 256u);
  EXPECT_EQ(info.flags, unsigned{OSTRAVE_CHIP_IN_TABLE | OSTRAVE_CHIP_SIZE_KNOWN});

  // An id the table lacks, with SFDP: the size from there.
  sim_.set(SimSetting::jedec, "D54018");
  info = chipInfo(api_, handle, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.jedec_id, 0xD54018u);
  EXPECT_STREQ(info.name, "");
  EXPECT_EQ(info.size, 16 * kMiB);
  EXPECT_EQ(info.flags, unsigned{OSTRAVE_CHIP_SFDP | OSTRAVE_CHIP_SIZE_KNOWN});
  int family = 0;
  int code = 0;
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(code, 23);

  // Without SFDP nothing tells the size: code 0, and the caller picks it.
  sim_.set(SimSetting::sfdp, "off");
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(family, 5);
  EXPECT_EQ(code, 0);
  info = chipInfo(api_, handle, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.flags, 0u);
  ASSERT_TRUE(api_.setFlashInfo(handle, 5, static_cast<int>(2 * kMiB)));
  Bytes got;
  EXPECT_TRUE(read(handle, static_cast<std::uint32_t>(2 * kMiB - 16), got, 64));
  EXPECT_EQ(got.size(), 16u);
  EXPECT_FALSE(read(handle, static_cast<std::uint32_t>(2 * kMiB), got, 16));
  EXPECT_EQ(lastError(handle), OSTRAVE_ERROR_RANGE);
}

// A chip that tells neither its size nor a way past 16 MiB: a larger size
// picked by the user reaches only the first 16 MiB. Above, three address
// bytes would wrap onto the chip's start, and a read and a verify would
// both see its first bytes again.
TEST_P(OstraveBackends, AnUnknownChipPickedLargerThan16MiBIsNotAddressedPastIt) {
  writeSparseFile(chip_, 32 * kMiB);
  writeBytes(chip_, 0, Bytes(kBlock, 0x5A));
  writeBytes(chip_, k16M, Bytes(kBlock, 0xFF));
  sim_.set(SimSetting::jedec, "D54019");
  sim_.set(SimSetting::sfdp, "off");
  int handle = connect();
  int family = 0;
  int code = -1;
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(api_.setFlashInfo(handle, 5, static_cast<int>(32 * kMiB)));

  Bytes got;
  EXPECT_TRUE(read(handle, static_cast<std::uint32_t>(k16M - kBlock), got, kBlock));
  EXPECT_FALSE(read(handle, static_cast<std::uint32_t>(k16M), got, kBlock));
  std::string why;
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_UNSUPPORTED);
  EXPECT_NE(why.find("first 16 MiB"), std::string::npos) << why;
  int written = -1;
  EXPECT_FALSE(program(handle, static_cast<std::uint32_t>(k16M), Bytes(kBlock, 0x00), &written));
  EXPECT_EQ(written, 0);
  EXPECT_FALSE(api_.eraseRange(handle, static_cast<std::uint32_t>(k16M), 0x10000));
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_UNSUPPORTED);
  EXPECT_NE(why.find("first 16 MiB"), std::string::npos) << why;
  EXPECT_EQ(chipBytes(0, kBlock), Bytes(kBlock, 0x5A));
  EXPECT_EQ(chipBytes(k16M, kBlock), Bytes(kBlock, 0xFF));
  // Below 16 MiB it erases as a chip of that size would.
  writeBytes(chip_, k16M - 0x10000, Bytes(kBlock, 0x00));
  EXPECT_TRUE(api_.eraseRange(handle, static_cast<std::uint32_t>(k16M - 0x10000), 0x10000));
  EXPECT_EQ(chipBytes(k16M - 0x10000, kBlock), Bytes(kBlock, 0xFF));
  EXPECT_EQ(chipBytes(0, kBlock), Bytes(kBlock, 0x5A));
}

// Every part of the table, stood in for by the simulator with its id and
// size, is detected as itself.
TEST_F(OstraveFixture, EveryRowsSimulatedChipIsDetectedWithItsNameAndSize) {
  int checked = 0;
  std::set<std::pair<std::uint32_t, std::uint64_t>> seen;
  for (const brevix::chips::ChipInfo& row : brevix::chips::chipTable()) {
    if (row.namedOnly || !seen.insert({row.jedecId, row.size}).second) continue;
    SCOPED_TRACE(row.name);
    writeSparseFile(chip_, row.size);
    char id[8];
    std::snprintf(id, sizeof id, "%06X", row.jedecId);
    sim_.set(SimSetting::jedec, id);
    int handle = open();
    ASSERT_GT(handle, 0);
    int ok = 0;
    OstraveChipInfo info = chipInfo(api_, handle, &ok);
    ASSERT_TRUE(ok);
    EXPECT_STREQ(info.name, row.name);
    EXPECT_EQ(info.size, row.size);
    EXPECT_EQ(info.jedec_id, row.jedecId);
    EXPECT_EQ(info.page_size, row.pageSize);
    EXPECT_TRUE(info.flags & OSTRAVE_CHIP_IN_TABLE);
    EXPECT_TRUE(api_.close(handle));
    opened_.pop_back();
    ++checked;
  }
  EXPECT_GT(checked, 600);
}

// Erase by range: the chip's sizes, the range erased and nothing around
// it, programs into it without a read-back, and what is refused.
TEST_P(OstraveBackends, ARangeIsErasedOnTheChipsEraseUnits) {
  useChip(1 * kMiB, 0x00);
  sim_.set(SimSetting::jedec, "EF4014");  // W25Q80DV
  int handle = connect();
  std::uint32_t sizes[8] = {};
  int count = 0;
  ASSERT_TRUE(api_.eraseSizes(handle, sizes, 8, &count));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<std::uint32_t>(sizes, sizes + 3),
            (std::vector<std::uint32_t>{4096, 32768, 65536}));
  ASSERT_TRUE(api_.eraseSizes(handle, sizes, 1, &count));
  EXPECT_EQ(count, 1);

  ASSERT_TRUE(api_.eraseRange(handle, 0x1000, 0x3F000));
  EXPECT_EQ(chipBytes(0, 0x1000), Bytes(0x1000, 0x00));
  EXPECT_EQ(chipBytes(0x1000, 0x3F000), Bytes(0x3F000, 0xFF));
  EXPECT_EQ(chipBytes(0x40000, 0x1000), Bytes(0x1000, 0x00));
  Bytes image = pattern(kBlock, 12);
  int written = 0;
  ASSERT_TRUE(program(handle, 0x2000, image, &written));
  EXPECT_EQ(written, kBlock);
  EXPECT_EQ(chipBytes(0x2000, kBlock), image);
  EXPECT_TRUE(api_.eraseRange(handle, 0x1000, 0));

  std::string why;
  EXPECT_FALSE(api_.eraseRange(handle, 0x1800, 0x1000));
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_ARGUMENT);
  EXPECT_NE(why.find("4096-byte erase units"), std::string::npos) << why;
  EXPECT_FALSE(api_.eraseRange(handle, 0xF0000, 0x20000));
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_RANGE);
  EXPECT_EQ(chipBytes(0xF0000, 0x1000), Bytes(0x1000, 0x00));

  sim_.set(SimSetting::status, "0x04");  // BP0: the top sixteenth
  ASSERT_TRUE(api_.setFlashInfo(handle, 5, 0));
  EXPECT_FALSE(api_.eraseRange(handle, 0xE0000, 0x20000));
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_PROTECTED);
  EXPECT_NE(why.find("erase of 0x0E0000-0x0FFFFF refused"), std::string::npos) << why;
  EXPECT_EQ(chipBytes(0xE0000, 0x1000), Bytes(0x1000, 0x00));
  EXPECT_TRUE(api_.eraseRange(handle, 0x80000, 0x10000));
}

// A part without a chip erase (the usual row of 20BA20, which N25Q512A
// shares) is erased whole by its block erases.
TEST_F(OstraveFixture, APartWithoutAChipEraseIsErasedByItsBlocks) {
  writeSparseFile(chip_, 64 * kMiB);
  sim_.set(SimSetting::jedec, "20BA20");
  int handle = connect();
  ASSERT_TRUE(api_.initFlash(handle));
  for (std::uint64_t at : {std::uint64_t{0}, 40 * kMiB, 64 * kMiB - 4096}) {
    EXPECT_EQ(chipBytes(at, 4096), Bytes(4096, 0xFF)) << at;
  }
}

TEST_P(OstraveBackends, OptionalCallsRefuseBadArgumentsAndHandles) {
  int handle = connect();
  OstraveChipInfo info{};
  info.struct_size = sizeof info - 1;
  EXPECT_FALSE(api_.chipInfo(handle, &info));
  EXPECT_FALSE(api_.chipInfo(handle, nullptr));
  info.struct_size = sizeof info;
  EXPECT_FALSE(api_.chipInfo(handle + 1000, &info));
  std::string why;
  EXPECT_EQ(lastError(handle + 1000, &why), OSTRAVE_ERROR_HANDLE);
  EXPECT_EQ(why, "not an open handle");
  EXPECT_EQ(api_.lastError(handle, nullptr, 0), OSTRAVE_ERROR_NONE);
  char tiny[4];
  Bytes nothing;
  EXPECT_FALSE(read(handle, 0x7FFFFFFF, nothing, 1));
  EXPECT_EQ(api_.lastError(handle, tiny, sizeof tiny), OSTRAVE_ERROR_RANGE);
  EXPECT_STREQ(tiny, "add");
  int count = -1;
  unsigned char regs[3];
  EXPECT_FALSE(api_.readStatus(handle, nullptr, 3, &count));
  EXPECT_FALSE(api_.readStatus(handle, regs, 0, &count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(api_.writeStatus(handle, regs, 0, 0));
  EXPECT_FALSE(api_.writeStatus(handle, regs, 4, 0));
  EXPECT_FALSE(api_.protection(handle, nullptr, nullptr));
  EXPECT_FALSE(api_.clearProtection(-5));
  ::unlink(chip_.c_str());
  EXPECT_FALSE(api_.clearProtection(handle));
  EXPECT_EQ(lastError(handle, &why), OSTRAVE_ERROR_NO_CHIP);
  EXPECT_NE(why.find("no chip answers"), std::string::npos) << why;
}

// ---- several programmers ----------------------------------------------------------------------

TEST_P(OstraveBackends, EachProgrammerWorksFromItsOwnThreadAtTheSameTime) {
  std::vector<std::string> chips = useChips({kMiB, 2 * kMiB, kMiB}, 0x00);
  ASSERT_EQ(api_.enumerate(), 3);
  EXPECT_LT(api_.open(3), 0);
  std::vector<int> handles;
  for (int i = 0; i < 3; ++i) {
    handles.push_back(open(i));
    ASSERT_GT(handles.back(), 0);
  }
  std::vector<int> ok(3, 0);
  std::vector<std::thread> gang;
  for (int i = 0; i < 3; ++i) {
    gang.emplace_back([&, i] {
      int h = handles[static_cast<std::size_t>(i)];
      Bytes image = pattern(kMiB, 100 + static_cast<std::uint32_t>(i));
      bool good = api_.selfTest(h) && api_.setFlashInfo(h, 5, 0) && api_.initFlash(h);
      for (std::uint32_t at = 0; good && at < kMiB; at += kBlock) {
        int written = 0;
        good = api_.program(h, image.data() + at, kBlock, at, &written) && written == kBlock;
      }
      Bytes back(kBlock);
      for (std::uint32_t at = 0; good && at < kMiB; at += kBlock) {
        int got = 0;
        good = api_.read(h, back.data(), kBlock, at, &got) && got == kBlock &&
               std::equal(back.begin(), back.end(), image.begin() + at);
      }
      ok[static_cast<std::size_t>(i)] = good;
    });
  }
  for (auto& t : gang) t.join();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ok[static_cast<std::size_t>(i)]) << "programmer " << i;
    EXPECT_EQ(readBytes(chips[static_cast<std::size_t>(i)], 0, kMiB),
              pattern(kMiB, 100 + static_cast<std::uint32_t>(i)))
        << i;
  }
  // The second chip's upper half was erased and left so.
  EXPECT_EQ(readBytes(chips[1], kMiB, 16), Bytes(16, 0xFF));
}

TEST_P(OstraveBackends, EachChipMayBeAnotherPartAndThePlugTakesThemAll) {
  useChips({16 * kMiB, 32 * kMiB}, 0xFF);
  sim_.set(SimSetting::jedec, "EF4018:C22019");
  ASSERT_EQ(api_.enumerate(), 2);
  const char* names[] = {"W25Q128JV", "MX25L25645G"};
  std::vector<int> handles;
  for (int i = 0; i < 2; ++i) {
    handles.push_back(open(i));
    ASSERT_GT(handles.back(), 0);
    int ok = 0;
    OstraveChipInfo info = chipInfo(api_, handles.back(), &ok);
    ASSERT_TRUE(ok) << i;
    EXPECT_STREQ(info.name, names[i]);
  }
  unplug();
  EXPECT_EQ(api_.enumerate(), 0);
  for (int h : handles) EXPECT_FALSE(api_.selfTest(h));
}

}  // namespace
}  // namespace brevix::test
