// The window's write of changed blocks: its item in the Burn menu beside
// Auto, its hot key F2, the progress bar and time text of its compare, and
// what it says when it is done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/resource_ids.h"
#include "platform/ui/keys.h"
#include "tests/app/chip/chip_test_support.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::ChipTest;
using testing::k2M;
using testing::Pattern;

constexpr std::uint32_t k64K = 65536;

class WriteChangesWindowTest : public ChipTest {
 protected:
  std::vector<std::string> Sounds() const {
    std::vector<std::string> sounds;
    for (const auto& prompt : prompter_.prompts()) {
      if (prompt.kind == ui::ScriptedPrompter::Kind::Sound) sounds.push_back(prompt.path);
    }
    return sounds;
  }
};

// Auto keeps its place and its texts; the new item follows it.
TEST_F(WriteChangesWindowTest, TheBurnMenuOffersItBesideAutoWithF2) {
  WriteChip(Pattern(k2M));
  StartWindow();
  const ui::Menu menu = Model().menu();
  const std::vector<ui::MenuItem>& burn = menu.popups.at(1).items;
  std::vector<int> ids;
  for (const ui::MenuItem& item : burn) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<int>{IDC_AUTO, ID_WRITE_CHANGES, IDC_ERASE, IDC_BURN, IDC_VERIFY, IDC_EMPTY_CHECK,
                                   IDC_READ}));
  EXPECT_EQ(burn[0].text, "Auto(&A)");
  EXPECT_EQ(burn[1].text, "Write changed blocks(&B)");
  EXPECT_EQ(burn[1].shortcut, "F2");
  EXPECT_TRUE(Model().isMenuItemChoosable(ID_WRITE_CHANGES));
}

// F2 compares first (its bar and time text move), then erases and burns
// the one block that differs.
TEST_F(WriteChangesWindowTest, F2WritesOnlyTheChangedBlockAndSaysWhat) {
  const Bytes chip = Pattern(k2M, 1);
  Bytes image = chip;
  for (std::size_t i = 3 * k64K; i < 4 * k64K; ++i) image[i] = static_cast<std::uint8_t>(~image[i]);
  WriteChip(chip);
  StartWindow();
  OpenImage("image.bin", image);
  testing::WorkerHold hold;
  testing::TextTrigger trigger(Model(), IDC_PROGRESS, "compared50%", [&] { hold.Wait(); });

  EXPECT_TRUE(Window().Key(ui::KEY_F2));
  ASSERT_TRUE(hold.WaitHeld());
  EXPECT_TRUE(ProgressShown());
  EXPECT_EQ(ProgressPosition(), 50);
  EXPECT_TRUE(AnyBusyFlag());
  EXPECT_FALSE(Model().text(IDC_TRANSFER_TIME).empty());
  hold.Release();
  ASSERT_TRUE(Window().WaitIdle());

  EXPECT_EQ(Status(), "write success，erased 64KB，burned 64KB of 2MB...");
  EXPECT_FALSE(StatusIsError());
  EXPECT_EQ(Sounds(), std::vector<std::string>{"sound/finishsound.wav"});
  EXPECT_EQ(Model().text(IDC_TRANSFER_TIME).rfind("took ", 0), 0u);
  EXPECT_FALSE(AnyBusyFlag());
  EXPECT_EQ(Chip(), image);
}

TEST_F(WriteChangesWindowTest, AChipThatHoldsTheFileAlreadyIsLeftAlone) {
  const Bytes chip = Pattern(k2M, 2);
  WriteChip(chip);
  StartWindow();
  OpenImage("image.bin", chip);
  Run(ID_WRITE_CHANGES);
  EXPECT_EQ(Status(), "chip holds the file already，nothing written...");
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Chip(), chip);
}

TEST_F(WriteChangesWindowTest, WithoutAnImageItSaysSo) {
  const Bytes chip = Pattern(k2M, 3);
  WriteChip(chip);
  StartWindow();
  EXPECT_TRUE(Window().Key(ui::KEY_F2));
  ASSERT_TRUE(Window().WaitIdle());
  EXPECT_EQ(Status(), "file not opened...");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"file not opened！    "});
  EXPECT_EQ(Chip(), chip);
}

// A program that fails after an erase: the box names the stretch that
// holds neither the old data nor the file's.
TEST_F(WriteChangesWindowTest, AFailureInsideAnErasedBlockIsNamedInABox) {
  const Bytes chip = Pattern(k2M, 4);
  Bytes image = chip;
  for (std::size_t i = 0; i < k64K; ++i) image[i] = static_cast<std::uint8_t>(~image[i]);
  WriteChip(chip);
  SetFaults("program:2=fail");
  StartWindow();
  OpenImage("image.bin", image);
  Run(ID_WRITE_CHANGES);
  EXPECT_EQ(Status(), "write failed，take a look at device and chip...");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "2000H - FFFFH holds neither the old data nor the file's!    \r\nwrite again before the "
                            "chip is used   "});
}

}  // namespace
}  // namespace brevix::app
