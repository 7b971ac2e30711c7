// libostrave told which chip sits in the socket (for one that does not
// identify itself), the supply range it reports, and the protected range set
// by the chip's own status bits: exactly, or refused with the nearest range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/devices/ostrave/ostrave_fixture.h"

namespace brevix::test {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t k16M = 16 * kMiB;

OstraveChipInfo chipInfo(const OstraveApi& api, int handle) {
  OstraveChipInfo info{};
  info.struct_size = sizeof info;
  EXPECT_TRUE(api.chipInfo(handle, &info));
  return info;
}

int sizeCode(const OstraveApi& api, int handle) {
  int family = 0;
  int code = -1;
  EXPECT_TRUE(api.getFlashInfo(handle, &family, &code));
  return code;
}

// A part the table lacks, without SFDP: nothing tells its size until it is
// named; by name or by id it then has the row's facts, and its own answer
// stays its id.
TEST_P(OstraveBackends, AChipThatCannotTellWhatItIsTakesTheFactsOfTheOneNamed) {
  useChip(2 * kMiB, 0xFF);
  sim_.set(SimSetting::jedec, "123415");
  sim_.set(SimSetting::sfdp, "off");
  int handle = connect();
  EXPECT_EQ(sizeCode(api_, handle), 0);

  for (const char* name : {"W25Q16JV", "w25q16bv", "EF4015"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(api_.forceChip(handle, name));
    EXPECT_EQ(sizeCode(api_, handle), 20);
    const OstraveChipInfo info = chipInfo(api_, handle);
    EXPECT_STREQ(info.name, "W25Q16JV");
    EXPECT_EQ(info.jedec_id, 0x123415u);
    EXPECT_EQ(info.size, 2 * kMiB);
    EXPECT_EQ(info.flags, unsigned{OSTRAVE_CHIP_IN_TABLE | OSTRAVE_CHIP_SIZE_KNOWN | OSTRAVE_CHIP_FORCED});
    EXPECT_EQ(info.status_registers, 2u);
  }
  // The row's facts hold: its end, and its status bits.
  Bytes got;
  EXPECT_TRUE(read(handle, static_cast<std::uint32_t>(2 * kMiB - 16), got, 64));
  EXPECT_EQ(got.size(), 16u);
  char bit[16];
  ASSERT_TRUE(api_.bitName(handle, 1, 6, bit, sizeof bit));
  EXPECT_STREQ(bit, "CMP");

  EXPECT_FALSE(api_.forceChip(handle, "NO-SUCH-CHIP"));
  EXPECT_EQ(lastError(handle), OSTRAVE_ERROR_ARGUMENT);
  EXPECT_FALSE(api_.forceChip(handle, "ABCDEF"));
  ASSERT_TRUE(api_.forceChip(handle, ""));
  EXPECT_EQ(sizeCode(api_, handle), 0);
  EXPECT_EQ(chipInfo(api_, handle).flags & OSTRAVE_CHIP_FORCED, 0u);
  EXPECT_FALSE(api_.forceChip(-5, "W25Q16JV"));
}

TEST_P(OstraveBackends, AForcedChipStillNeedsAChipThatAnswers) {
  int handle = connect();
  ASSERT_TRUE(api_.forceChip(handle, "W25Q16JV"));
  unsetChip();
  EXPECT_FALSE(api_.setFlashInfo(handle, OSTRAVE_FAMILY_SPI25, 0));
  EXPECT_EQ(lastError(handle), OSTRAVE_ERROR_NO_CHIP);
}

TEST_P(OstraveBackends, TheChipTellsItsSupplyRange) {
  useChip(16 * kMiB, 0xFF);
  int handle = connect();
  OstraveChipInfo info = chipInfo(api_, handle);
  EXPECT_EQ(info.min_mv, 2700u);
  EXPECT_EQ(info.max_mv, 3600u);
  sim_.set(SimSetting::jedec, "EF6018");
  info = chipInfo(api_, handle);
  EXPECT_STREQ(info.name, "W25Q128FW");
  EXPECT_EQ(info.min_mv, 1650u);
  EXPECT_EQ(info.max_mv, 1950u);
  // A chip the table lacks: nothing is known of its supply.
  sim_.set(SimSetting::jedec, "123418");
  info = chipInfo(api_, handle);
  EXPECT_EQ(info.min_mv, 0u);
  EXPECT_EQ(info.max_mv, 0u);
}

struct RangeCase {
  const char* name;
  std::uint64_t begin, end;   // asked for
  bool exact;
  std::uint64_t nearBegin, nearEnd;
};

// A W25Q128JV: BP0-2 from 256 KiB, TB for the bottom, SEC for 4 KiB
// sectors, CMP for the rest.
TEST_P(OstraveBackends, AProtectedRangeIsSetExactlyOrRefusedWithTheNearestOne) {
  useChip(16 * kMiB, 0xFF);
  int handle = connect();
  const RangeCase cases[] = {
      {"upper 256 KiB", k16M - 256 * 1024, k16M, true, k16M - 256 * 1024, k16M},
      {"lower 4 MiB", 0, 4 * kMiB, true, 0, 4 * kMiB},
      {"upper 8 KiB", k16M - 8192, k16M, true, k16M - 8192, k16M},
      {"all but the upper 256 KiB", 0, k16M - 256 * 1024, true, 0, k16M - 256 * 1024},
      {"the whole chip", 0, k16M, true, 0, k16M},
      {"lower 3.5 MiB", 0, 3584 * 1024, false, 0, 4 * kMiB},
      {"1 MiB in the middle", 4 * kMiB, 5 * kMiB, false, 0, 0},
      {"nothing", 0, 0, true, 0, 0},
  };
  const Bytes cleared{0x00, 0x00};
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = [&] {
      Bytes regs(3, 0);
      int count = 0;
      api_.readStatus(handle, regs.data(), 3, &count);
      regs.resize(static_cast<std::size_t>(count));
      return regs;
    }();
    std::uint64_t nearBegin = 1;
    std::uint64_t nearEnd = 1;
    EXPECT_EQ(api_.setProtection(handle, c.begin, c.end, &nearBegin, &nearEnd), c.exact ? 1 : 0);
    if (!c.exact) {
      EXPECT_EQ(lastError(handle), OSTRAVE_ERROR_UNSUPPORTED);
    }
    EXPECT_EQ(nearBegin, c.nearBegin);
    EXPECT_EQ(nearEnd, c.nearEnd);
    std::uint64_t begin = 1;
    std::uint64_t end = 1;
    ASSERT_TRUE(api_.protection(handle, &begin, &end));
    if (c.exact) {
      EXPECT_EQ(begin, c.begin);
      EXPECT_EQ(end, c.end);
    } else {
      Bytes after(3, 0);
      int count = 0;
      api_.readStatus(handle, after.data(), 3, &count);
      after.resize(static_cast<std::size_t>(count));
      EXPECT_EQ(after, before) << "a refused range must leave the status as it was";
    }
  }
  // Nothing protected is all bits clear, not some other setting that also
  // protects nothing.
  Bytes regs(3, 0);
  int count = 0;
  ASSERT_TRUE(api_.readStatus(handle, regs.data(), 3, &count));
  regs.resize(static_cast<std::size_t>(count));
  EXPECT_EQ(regs, cleared);
  EXPECT_FALSE(api_.setProtection(handle, 0, k16M + 1, nullptr, nullptr));
  EXPECT_EQ(lastError(handle), OSTRAVE_ERROR_RANGE);
}

}  // namespace
}  // namespace brevix::test
