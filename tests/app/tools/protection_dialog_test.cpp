// FirmOp -> Chip protection over libostrave's simulated programmer: the
// status registers and what they protect, the clear button, and what
// follows for the chip commands; the words for protected ranges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/chip/chip_protection.h"
#include "app/tools/protection_dialog.h"
#include "app/window/resource_ids.h"
#include "tests/app/chip/chip_test_support.h"
#include "tests/app/device_handles.h"
#include "tests/app/tools/data_tools_support.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::Pattern;
using testing::Press;

constexpr std::uint32_t k2M = 2097152;
constexpr std::uint32_t k16M = 16777216;

struct WordsCase {
  const char* name;
  std::uint64_t begin, end, size;
  const char* words;
};

class ProtectionWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(ProtectionWordsTest, SaysWhatIsProtected) {
  const WordsCase& c = GetParam();
  EXPECT_EQ(ProtectionWords(c.begin, c.end, c.size), c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ProtectionWordsTest,
    ::testing::Values(
        WordsCase{"nothing", 0, 0, k16M, "nothing is protected"},
        WordsCase{"whole_chip", 0, k16M, k16M, "protected: the whole chip (000000h-FFFFFFh)"},
        WordsCase{"upper_quarter_MiB", k16M - 262144, k16M, k16M, "protected: the upper 256 KiB (FC0000h-FFFFFFh)"},
        WordsCase{"lower_4_MiB", 0, 4u << 20, k16M, "protected: the lower 4 MiB (000000h-3FFFFFh)"},
        WordsCase{"a_middle_range", 1u << 20, 2u << 20, k16M, "protected: 1 MiB at 100000h (100000h-1FFFFFh)"},
        // Addresses past 16 MiB need eight digits.
        WordsCase{"upper_half_of_128_MiB", 64u << 20, 128u << 20, 128u << 20,
                  "protected: the upper 64 MiB (04000000h-07FFFFFFh)"}),
    [](const auto& info) { return std::string(info.param.name); });

class ProtectionDialogTest : public testing::ChipTest {
 protected:
  void SetUp() override {
    ChipTest::SetUp();
    ui::setWindowHost(&host_);
  }
  void TearDown() override {
    ChipTest::TearDown();
    ui::setWindowHost(nullptr);
  }

  struct Shown {
    std::string chip, sr1, sr2, range, result;
    bool clearEnabled = false;
  };
  static Shown Read(ui::WindowModel& dialog) {
    return {dialog.text(IDC_PROTECT_CHIP),  dialog.text(IDC_PROTECT_SR1),    dialog.text(IDC_PROTECT_SR1 + 1),
            dialog.text(IDC_PROTECT_RANGE), dialog.text(IDC_PROTECT_RESULT), dialog.isEnabled(IDC_PROTECT_CLEAR)};
  }

  testing::ToolHost host_;
};

// A W25Q128JV protected whole: the dialog shows it, one press clears it,
// and the erase that was refused works.
TEST_F(ProtectionDialogTest, ShowsTheProtectionAndClearsIt) {
  sim_.set(test::SimSetting::jedec, "EF4018").set(test::SimSetting::status, "0x1C");
  WriteChip(Pattern(k16M, 1));
  products_ = LoadDeviceLibrary();
  products_.deviceSymbols = testing::DeviceHandles::Counting(products_.deviceSymbols);
  window_ = std::make_unique<testing::WindowDriver>(products_);
  ASSERT_TRUE(window_->Create());
  ASSERT_TRUE(window_->WaitIdle());
  prompter_.clear();
  Run(IDC_ERASE);
  ASSERT_EQ(Status(), testing::kProtectedStatus);

  Shown before, after;
  host_.Then([&](ui::WindowModel& dialog) {
    before = Read(dialog);
    Press(dialog, IDC_PROTECT_CLEAR);
    after = Read(dialog);
  });
  Window().Click(ID_CHIP_PROTECTION);

  EXPECT_EQ(before.chip, "W25Q128JV  EF 40 18");
  EXPECT_EQ(before.sr1, "SR1 1CH: SRP0=0 SEC=0 TB=0 BP2=1 BP1=1 BP0=1 WEL=0 BUSY=0");
  EXPECT_EQ(before.sr2, "SR2 00H: SUS=0 CMP=0 LB3=0 LB2=0 LB1=0 QE=0 SRP1=0");
  EXPECT_EQ(before.range, "protected: the whole chip (000000h-FFFFFFh)");
  EXPECT_TRUE(before.clearEnabled);
  EXPECT_EQ(after.sr1, "SR1 00H: SRP0=0 SEC=0 TB=0 BP2=0 BP1=0 BP0=0 WEL=0 BUSY=0");
  EXPECT_EQ(after.range, "nothing is protected");
  EXPECT_EQ(after.result, "protection cleared");
  EXPECT_FALSE(after.clearEnabled);
  EXPECT_EQ(Status(), "chip protection cleared...");
  EXPECT_EQ(testing::DeviceHandles::OpenCount(), 0u);  // the window's and the dialog's

  Run(IDC_ERASE);
  EXPECT_EQ(Status(), "erase success...");
  EXPECT_EQ(Chip(), testing::Erased(k16M));
}

// A chip that keeps its status register says so; nothing else changes.
TEST_F(ProtectionDialogTest, AChipThatKeepsItsProtectionSaysSo) {
  sim_.set(test::SimSetting::status, "0x1C");
  WriteChip(Pattern(k2M, 1));
  products_ = LoadDeviceLibrary();
  const SymbolLookup real = products_.deviceSymbols;
  products_.deviceSymbols = [real](const char* name) -> void* {
    if (std::string(name) == "XB90T4ClearProtection") {
      return reinterpret_cast<void*>(+[](int) -> int { return 0; });
    }
    return real(name);
  };
  window_ = std::make_unique<testing::WindowDriver>(products_);
  ASSERT_TRUE(window_->Create());
  ASSERT_TRUE(window_->WaitIdle());

  Shown after;
  host_.Then([&](ui::WindowModel& dialog) {
    Press(dialog, IDC_PROTECT_CLEAR);
    after = Read(dialog);
  });
  Window().Click(ID_CHIP_PROTECTION);

  EXPECT_EQ(after.result, "the chip kept its protection");
  EXPECT_EQ(after.range, "protected: the whole chip (000000h-1FFFFFh)");
  EXPECT_TRUE(after.clearEnabled);
  EXPECT_EQ(Status(), "chip protection not cleared...");
  EXPECT_TRUE(StatusIsError());
}

struct AbsentCase {
  const char* name;
  bool plugged;
  const char* result;
};

class ProtectionDialogAbsentTest : public ProtectionDialogTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(ProtectionDialogAbsentTest, SaysWhyThereIsNothingToShow) {
  const AbsentCase& c = GetParam();
  WriteChip(Pattern(k2M, 1));
  Plug(c.plugged);
  if (c.plugged) std::remove(Path("chip.bin").c_str());
  StartWindow();
  Shown shown;
  host_.Then([&](ui::WindowModel& dialog) { shown = Read(dialog); });
  Window().Click(ID_CHIP_PROTECTION);
  EXPECT_EQ(shown.result, c.result);
  EXPECT_EQ(shown.sr1, "");
  EXPECT_FALSE(shown.clearEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Programmers, ProtectionDialogAbsentTest,
    ::testing::Values(
        AbsentCase{"no_programmer", false, "no chip answers: check the programmer and the chip in its socket"},
        AbsentCase{"no_chip", true, "no chip answers: check the programmer and the chip in its socket"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::app
