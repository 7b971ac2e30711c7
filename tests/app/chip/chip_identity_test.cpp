// What the window makes of the chip's identity: a chip whose size nothing
// tells is never read or burned against a selection made for another chip,
// the user's pick stands for its size, the name label follows the chip,
// and a device library with only the eleven functions still works.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/window/resource_ids.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "tests/app/chip/chip_test_support.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::ChipTest;
using testing::Erased;
using testing::k2M;
using testing::Pattern;
using testing::PrintTo;
using testing::WindowDriver;

constexpr std::uint32_t k32M = 33554432;
constexpr const char* kSizeUnknown = "device connected，chip size unknown，pick its type in the list...";
constexpr const char* kSizeUnknownBox =
    "chip found, but its size is unknown!    \r\npick its type in the type list, then try again   ";

// The simulator plays a part that its chip table lacks and that has no
// SFDP, so the library cannot tell the chip's size.
class UnknownChipTest : public ChipTest {
 protected:
  void SetUp() override {
    ChipTest::SetUp();
    sim_.set(test::SimSetting::jedec, "123415").set(test::SimSetting::sfdp, "off");
  }
  void PickType(int index) {
    Model().setCurrentItem(IDC_CHIP_TYPE, index);
    platform::postMessage(Dialog().Handle(), ui::UI_SELECTION_CHANGE, IDC_CHIP_TYPE, index);
    Window().Pump();
  }
};

struct RefusalCase {
  const char* name;
  int button;
};

class SizeUnknownRefusalTest : public UnknownChipTest, public ::testing::WithParamInterface<RefusalCase> {};

// The quiet detection left no type selected; every command that needs the
// size says so in red instead of using a size picked for another chip.
TEST_P(SizeUnknownRefusalTest, NothingIsReadOrBurnedUntilTheUserPicksAType) {
  const Bytes chip = Pattern(k2M, 3);
  WriteChip(chip);
  StartWindow();
  OpenImage("a.bin", Pattern(100000, 5));
  EXPECT_EQ(Model().currentItem(IDC_CHIP_TYPE), -1);
  EXPECT_EQ(Model().text(IDC_CHIP_CAPACITY), "unknown");

  Run(GetParam().button);

  EXPECT_EQ(Status(), kSizeUnknown);
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSizeUnknownBox});
  EXPECT_EQ(Chip(), chip);
  EXPECT_FALSE(FileExists("z_orn0.dll"));
  EXPECT_FALSE(ProgressShown());
  EXPECT_FALSE(AnyBusyFlag());
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, SizeUnknownRefusalTest,
                         ::testing::Values(RefusalCase{"auto", IDC_AUTO}, RefusalCase{"burn", IDC_BURN},
                                           RefusalCase{"verify", IDC_VERIFY}, RefusalCase{"read", IDC_READ},
                                           RefusalCase{"empty_check", IDC_EMPTY_CHECK}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pick stands for the size until a chip that tells its own comes in.
// Such a chip is reached with 3-byte addresses: a pick past 16 MiB would
// read its start again as its upper half (and a burn would overwrite it).
TEST_F(UnknownChipTest, ThePickedTypeIsTheSizeUpTo16MiB) {
  constexpr std::uint32_t k16M = 16777216;
  WriteChip({});
  std::filesystem::resize_file(Path("chip.bin"), k32M);
  const char marker[] = "inside the 3-byte reach";
  const std::uint64_t at = 4u << 20;
  {
    std::fstream chip(Path("chip.bin"), std::ios::in | std::ios::out | std::ios::binary);
    chip.seekp(static_cast<std::streamoff>(at));
    chip.write(marker, sizeof marker);
  }
  StartWindow();
  EXPECT_EQ(Status(), kSizeUnknown);
  EXPECT_EQ(Model().text(IDC_CHIP_NAME), "unknown chip 12 34 15");

  PickType(8);  // 25X256
  Run(IDC_READ);
  EXPECT_EQ(Status(), "chip size unknown，pick 25X128 or a smaller type...");
  EXPECT_TRUE(StatusIsError());
  EXPECT_FALSE(FileExists("z_orn0.dll"));

  PickType(7);  // 25X128
  Run(IDC_READ);
  EXPECT_EQ(Status(), "read success！");
  const Bytes read = ReadFile("z_orn0.dll");
  ASSERT_EQ(read.size(), k16M);
  EXPECT_EQ(std::memcmp(read.data() + at, marker, sizeof marker), 0);
  EXPECT_EQ(Model().currentItem(IDC_CHIP_TYPE), 7);

  // A detection keeps the pick and says nothing red any more.
  Run(IDC_DETECT);
  EXPECT_EQ(Status(), "device connected，find 16MB chip   ");
  EXPECT_FALSE(StatusIsError());
}

// The label names the chip while one answers, and only then.
TEST_F(ChipTest, TheNameLabelFollowsTheChip) {
  sim_.set(test::SimSetting::jedec, "BF2541");
  WriteChip(Erased(k2M));
  StartWindow();
  sim_.unset(test::SimSetting::jedec);
  EXPECT_EQ(Model().text(IDC_CHIP_NAME), "SST25VF016B  BF 25 41");

  Plug(false);
  Run(IDC_DETECT);
  EXPECT_EQ(Model().text(IDC_CHIP_NAME), "");
}

// A library that has only the eleven functions: no name, no reason for a
// refusal, and the commands work as they always did.
class ElevenFunctionsTest : public ChipTest {
 protected:
  void StartWithElevenOnly() {
    products_ = LoadDeviceLibrary();
    const SymbolLookup all = products_.deviceSymbols;
    products_.deviceSymbols = [all](const char* name) -> void* {
      static const std::vector<std::string> eleven = {
          "XB90T4Enum",         "XB90T4Open",         "XB90T4UsbSelfTest", "XB90T4Close",
          "XB90T4SetFlashInfo", "XB90T4SetWriteTime", "XB90T4GetFlashInfo", "XB90T4InitFlash",
          "XB90T4Program",      "XB90T4Read",         "XB90T4SetBP1"};
      for (const std::string& known : eleven) {
        if (known == name) return all(name);
      }
      return nullptr;
    };
    window_ = std::make_unique<WindowDriver>(products_);
    ASSERT_TRUE(window_->Create());
    ASSERT_TRUE(window_->WaitIdle());
    prompter_.clear();
  }
};

TEST_F(ElevenFunctionsTest, DetectionAndAutoWorkWithoutTheOptionalFunctions) {
  WriteChip(Pattern(k2M, 1));
  StartWithElevenOnly();
  ASSERT_FALSE(Dialog().Ended());
  const Bytes image = Pattern(k2M, 2);
  OpenImage("a.bin", image);

  Run(IDC_DETECT);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"device connected，find     \r\nchip capa:2MB (16Mbits)"});
  EXPECT_EQ(Model().text(IDC_CHIP_NAME), "");

  Run(IDC_AUTO);
  EXPECT_EQ(Status(), "auto success...");
  EXPECT_EQ(Chip(), image);
}

// Without the library's reason a refused erase is a failed erase.
TEST_F(ElevenFunctionsTest, AProtectedChipFailsTheEraseWithoutAReason) {
  const Bytes before = Pattern(k2M, 1);
  WriteChip(before);
  sim_.set(test::SimSetting::status, "0x1C");
  StartWithElevenOnly();

  Run(IDC_ERASE);

  EXPECT_EQ(Status(), "erase failed，take a look at device and chip...");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"erase failed！   "});
  EXPECT_EQ(Chip(), before);
}

}  // namespace
}  // namespace brevix::app
