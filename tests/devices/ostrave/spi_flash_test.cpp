// The flash layer over the simulated programmer's transport, with parts
// the table does not have: a chip reached above 16 MiB only through its
// bank register, and chips slower than the layer's status reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices/chips/chip_table.h"
#include "devices/chips/spi25_commands.h"
#include "devices/ostrave/sim_transport.h"
#include "devices/ostrave/spi_flash.h"
#include "devices/sim/spi_flash_chip.h"
#include "tests/devices/chip_files.h"

namespace brevix::ostrave {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::pattern;


class SpiFlashTest : public ::testing::Test {
 protected:
  void insert(const chips::ChipInfo& part, sim::BusyPolls busy = {}) {
    part_ = part;
    path_ = dir_.file("chip.bin");
    test::writeSparseFile(path_, part.size);
    sim::ChipOptions options;
    options.part = &part_;
    options.busy = busy;
    options.status = 0;
    std::string error;
    chip_ = sim::SpiFlashChip::open(path_, options, &error);
    ASSERT_TRUE(chip_) << error;
    link_.attach(*chip_);
  }
  Bytes file(std::uint64_t offset, std::size_t n) { return test::readBytes(path_, offset, n); }
  void erase(std::uint64_t offset, std::size_t n) {
    test::writeBytes(path_, offset, Bytes(n, 0xFF));
  }

  test::TempDir dir_;
  std::string path_;
  chips::ChipInfo part_{};
  std::unique_ptr<sim::SpiFlashChip> chip_;
  SimTransport link_;
  SpiFlash flash_{link_};
};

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
