// One command at a time, as the user meets it in the main window: what is
// asked while a command runs is refused with a beep and never runs later,
// another image cannot come in under a command, a held hot key starts one
// command, and closing never waits on a command that waits on the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/window/resource_ids.h"
#include "tests/app/chip/chip_test_support.h"
#include "platform/message_queue.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::ChipTest;
using testing::Erased;
using testing::k128K;
using testing::Pattern;
using testing::PrintTo;

const std::string kFinishSound = "sound/finishsound.wav";
const std::string kEraseSound = "sound/del.wav";
constexpr const char* kNoOperation = "no operation！   ";

class OneCommandTest : public ChipTest {
 protected:
  void SetUp() override {
    ChipTest::SetUp();
    WriteChip(Erased(k128K));
    StartWindow();
    OpenImage("a.bin", image_);
  }

  bool OpenAvailable() { return Model().isEnabled(IDC_OPEN) && Model().isMenuItemChoosable(IDC_OPEN); }
  bool FileDialogShown() const {
    for (const auto& prompt : prompter_.prompts()) {
      if (prompt.kind == ui::ScriptedPrompter::Kind::FileDialog) return true;
    }
    return false;
  }
  void Drop(const std::string& path) {
    const ui::DropHandle drop = ui::makeDrop({path});
    platform::postMessage(Dialog().Handle(), ui::UI_DROP_FILES, IDC_HEX_GRID, ui::dropToParam(drop));
    Window().Pump();
  }

  const Bytes image_ = Pattern(30000, 3);
};

struct SecondRequestCase {
  const char* name;
  int first;
  const char* holdAt;  // progress or status text at which the first command waits
  unsigned key;        // pressed while it waits
  const char* status;
  std::vector<std::string> sounds;
  bool chipHoldsImage;
};

class SecondRequestTest : public OneCommandTest, public ::testing::WithParamInterface<SecondRequestCase> {};

TEST_P(SecondRequestTest, IsRefusedWithABeepAndNeverRunsLater) {
  const SecondRequestCase& c = GetParam();
  testing::WorkerHold hold;
  const int holdControl = std::string(c.holdAt).find('%') != std::string::npos ? IDC_PROGRESS : IDC_STATUS;
  testing::TextTrigger trigger(Model(), holdControl, c.holdAt, [&hold] { hold.Wait(); });
  Window().Click(c.first);
  ASSERT_TRUE(hold.WaitHeld());
  EXPECT_TRUE(Window().Key(c.key));
  hold.Release();
  ASSERT_TRUE(Window().WaitIdle());

  EXPECT_EQ(Status(), c.status);
  EXPECT_EQ(Sounds(), c.sounds);
  EXPECT_EQ(Beeps(), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "a.bin");
  if (c.chipHoldsImage) {
    Bytes expected = Erased(k128K);
    std::copy(image_.begin(), image_.end(), expected.begin());
    EXPECT_TRUE(Chip() == expected) << "the chip does not hold the burned image";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SecondRequestTest,
    ::testing::Values(
        SecondRequestCase{"erase_key_during_a_burn", IDC_BURN, "burned27%", ui::KEY_F4, "burn success...",
                          {kFinishSound}, true},
        SecondRequestCase{"burn_key_during_a_burn", IDC_BURN, "burned27%", ui::KEY_F6, "burn success...",
                          {kFinishSound}, true},
        SecondRequestCase{"read_key_during_auto", IDC_AUTO, "verified27%", ui::KEY_F7, "auto success...",
                          {kEraseSound, kFinishSound}, true},
        SecondRequestCase{"detect_key_during_an_erase", IDC_ERASE, "erasing...", ui::KEY_F5, "erase success...",
                          {kEraseSound}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Holding F9 delivers auto-repeats long after the run it started.
TEST_F(OneCommandTest, AHeldHotKeyStartsOneCommand) {
  EXPECT_TRUE(Window().Key(ui::KEY_F9));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Window().Key(ui::KEY_F9, static_cast<unsigned>(ui::KEY_REPEAT_BIT)));
  ASSERT_TRUE(Window().WaitIdle());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Window().Key(ui::KEY_F9, static_cast<unsigned>(ui::KEY_REPEAT_BIT)));
  ASSERT_TRUE(Window().WaitIdle());
  EXPECT_EQ(Sounds(), (std::vector<std::string>{kEraseSound, kFinishSound}));
  EXPECT_EQ(Status(), "auto success...");
}

struct LockCase {
  const char* name;
  int button;
  const char* faults;
  const char* holdAt;  // progress or status text at which the command waits
};

class ImageLockTest : public OneCommandTest, public ::testing::WithParamInterface<LockCase> {};

// From the request to the end, whatever the end: Open and its menu item
// are greyed, Ctrl+O does nothing and a drop is refused with its box.
TEST_P(ImageLockTest, NoOtherImageComesInUnderACommand) {
  const LockCase& c = GetParam();
  WriteFile("b.bin", Pattern(30000, 9));
  SetFaults(c.faults);
  testing::WorkerHold hold;
  const int holdControl = std::string(c.holdAt).find('%') != std::string::npos ? IDC_PROGRESS : IDC_STATUS;
  testing::TextTrigger trigger(Model(), holdControl, c.holdAt, [&hold] { hold.Wait(); });
  Window().Click(c.button);
  EXPECT_FALSE(OpenAvailable());
  ASSERT_TRUE(hold.WaitHeld());
  EXPECT_FALSE(OpenAvailable());
  EXPECT_TRUE(Window().Key(ui::KEY_O, ui::MOD_CONTROL));
  Drop(Path("b.bin"));
  hold.Release();
  ASSERT_TRUE(Window().WaitIdle());

  EXPECT_TRUE(OpenAvailable());
  EXPECT_FALSE(FileDialogShown());
  const std::vector<ui::MessageBoxRequest> boxes = Boxes();
  const auto refusal = std::find_if(boxes.begin(), boxes.end(), [](const auto& box) { return box.text == kNoOperation; });
  ASSERT_NE(refusal, boxes.end());
  EXPECT_EQ(refusal->caption, "Warning");
  EXPECT_EQ(refusal->style, ui::MB_ICONINFORMATION);
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "a.bin");
}

INSTANTIATE_TEST_SUITE_P(Commands, ImageLockTest,
                         ::testing::Values(LockCase{"burn", IDC_BURN, "", "burned27%"},
                                           LockCase{"auto", IDC_AUTO, "", "erasing..."},
                                           LockCase{"detect", IDC_DETECT, "", "device connected，find 128KB chip   "},
                                           LockCase{"failing_erase", IDC_ERASE, "erase:1=fail", "erasing..."},
                                           LockCase{"failing_read", IDC_READ, "read:2=fail", "read6%"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OneCommandTest, OpenIsBackForTheNextImageOnceTheCommandEnded) {
  WriteFile("b.bin", {1, 2, 3});
  Run(IDC_BURN);
  prompter_.answerFile(Path("b.bin"));
  EXPECT_TRUE(Window().Key(ui::KEY_O, ui::MOD_CONTROL));
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "b.bin");
}

// The window thread waits for the worker at shutdown; the worker, held in a
// box of its command, gives the box up instead of waiting for the window.
TEST_F(OneCommandTest, ClosingWhileACommandWaitsInABoxEndsTheCommand) {
  SetFaults("selftest:*=fail");
  testing::GatedPrompter gate(prompter_, "Warning");
  ui::PrompterScope scope(gate);
  Window().Click(IDC_DETECT);
  ASSERT_TRUE(gate.WaitHeld());
  Window().Close();
  EXPECT_TRUE(Dialog().Ended());
  EXPECT_TRUE(gate.GaveUp());
}

}  // namespace
}  // namespace brevix::app
