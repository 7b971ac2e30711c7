// Unsaved work is never thrown away without a word: opening or dropping
// another file, reading the chip (F7), the close box and Exit(&X) ask first
// while Save is enabled.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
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
using testing::k128K;
using testing::Pattern;

constexpr const char* kQuestion = "当前数据尚未保存，是否保存？";

enum class Trigger { open, drop, read, closeBox, exit };

class UnsavedWorkTest : public ChipTest {
 protected:
  void SetUp() override {
    ChipTest::SetUp();
    WriteChip(Pattern(k128K, 5));
    StartWindow();
    WriteFile("b.bin", {7, 7});
  }

  // Opens a.bin and types EE over its first byte in edit mode.
  void OpenAndChange() {
    OpenImage("a.bin", original_);
    Window().Click(ID_EDIT_MODE);
    Model().setFocusCell(IDC_HEX_GRID, 1, 1);
    Model().setFocus(IDC_HEX_GRID);
    Post(ui::UI_CELL_CLICK, IDC_HEX_GRID, ui::packCellClick(1, 1, 4, 5));
    Type("E1", 1);
    Type("EE", 2);
    ASSERT_EQ(Model().cellText(IDC_HEX_GRID, 1, 1), "EE");
    ASSERT_TRUE(Model().isEnabled(IDC_SAVE));
    prompter_.clear();
  }
  void Post(std::uint32_t message, int id, platform::LPARAM lParam) {
    platform::postMessage(Dialog().Handle(), message, static_cast<platform::WPARAM>(id), lParam);
    Window().Pump();
  }
  void Type(const std::string& text, int caret) {
    Model().userEdit(IDC_CELL_EDITOR, text, ui::Selection{caret, caret});
    Post(ui::UI_EDIT_CHANGE, IDC_CELL_EDITOR, ui::packSelection(caret, caret));
  }

  // The user's action; the file dialog, when one comes, chooses b.bin.
  void Act(Trigger trigger) {
    switch (trigger) {
      case Trigger::open:
        prompter_.answerFile(Path("b.bin"));
        Window().Key(ui::KEY_O, ui::MOD_CONTROL);
        break;
      case Trigger::drop:
        platform::postMessage(Dialog().Handle(), ui::UI_DROP_FILES, IDC_HEX_GRID,
                              ui::dropToParam(ui::makeDrop({Path("b.bin")})));
        Window().Pump();
        break;
      case Trigger::read:
        Window().Key(ui::KEY_F7);
        ASSERT_TRUE(Window().WaitIdle());
        break;
      case Trigger::closeBox: Window().Close(); break;
      case Trigger::exit: Window().Click(ID_EXIT); break;
    }
  }

  // The action went through: the other file is the image, or the window ended.
  bool WentOn(Trigger trigger) {
    if (trigger == Trigger::closeBox || trigger == Trigger::exit) return Dialog().Ended();
    if (trigger == Trigger::read) return Model().text(IDC_FILE_NAME) == "chip dates";
    return Model().text(IDC_FILE_NAME) == "b.bin";
  }

  std::vector<ui::MessageBoxRequest> Questions() const {
    std::vector<ui::MessageBoxRequest> found;
    for (const ui::MessageBoxRequest& box : Boxes()) {
      if (box.text == kQuestion) found.push_back(box);
    }
    return found;
  }

  const Bytes original_ = {1, 2, 3, 4};
};

class AnswerTest : public UnsavedWorkTest, public ::testing::WithParamInterface<std::tuple<Trigger, int>> {};

TEST_P(AnswerTest, YesSavesAndGoesOnNoDiscardsCancelKeepsEverything) {
  const auto [trigger, answer] = GetParam();
  OpenAndChange();
  prompter_.answerBox(answer);
  Act(trigger);

  const std::vector<ui::MessageBoxRequest> questions = Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].caption, "提示");
  EXPECT_EQ(questions[0].style, ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
  EXPECT_EQ(WentOn(trigger), answer != ui::IDCANCEL);
  const Bytes onDisk = ReadFile("a.bin");
  EXPECT_EQ(onDisk[0], answer == ui::IDYES ? 0xEE : 0x01);
  if (answer == ui::IDCANCEL) {
    EXPECT_EQ(Model().text(IDC_FILE_NAME), "a.bin");
    EXPECT_TRUE(Model().isEnabled(IDC_SAVE));
    EXPECT_EQ(Model().cellText(IDC_HEX_GRID, 1, 1), "EE");
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Trigger, int>>& info) {
  static const char* const triggers[] = {"open", "drop", "read", "close_box", "exit"};
  const int answer = std::get<1>(info.param);
  return std::string(triggers[static_cast<int>(std::get<0>(info.param))]) + "_" +
         (answer == ui::IDYES ? "yes" : answer == ui::IDNO ? "no" : "cancel");
}

INSTANTIATE_TEST_SUITE_P(Actions, AnswerTest,
                         ::testing::Combine(::testing::Values(Trigger::open, Trigger::drop, Trigger::read,
                                                              Trigger::closeBox, Trigger::exit),
                                            ::testing::Values(ui::IDYES, ui::IDNO, ui::IDCANCEL)),
                         CaseName);

TEST_F(UnsavedWorkTest, NothingToSaveAsksNothing) {
  OpenImage("a.bin", original_);
  Act(Trigger::drop);
  EXPECT_TRUE(WentOn(Trigger::drop));
  Act(Trigger::closeBox);
  EXPECT_TRUE(WentOn(Trigger::closeBox));
  EXPECT_TRUE(Questions().empty());
}

// A read over an image without changes asks nothing; the chip read it
// leaves is unsaved work of its own, which the next read asks about.
TEST_F(UnsavedWorkTest, AReadOverAnUnchangedImageAsksNothingTheNextOneAsks) {
  OpenImage("a.bin", original_);
  Act(Trigger::read);
  EXPECT_TRUE(WentOn(Trigger::read));
  EXPECT_TRUE(Questions().empty());
  prompter_.answerBox(ui::IDCANCEL);
  Act(Trigger::read);
  EXPECT_EQ(Questions().size(), 1u);
}

// A read that would be refused (a command runs) asks nothing: the key beeps.
TEST_F(UnsavedWorkTest, AReadRefusedWhileACommandRunsAsksNothing) {
  OpenAndChange();
  testing::WorkerHold hold;
  testing::TextTrigger partWay(Model(), IDC_PROGRESS, "empty0%", [&hold] { hold.Wait(); });
  Window().Click(IDC_EMPTY_CHECK);
  ASSERT_TRUE(hold.WaitHeld());
  Window().Key(ui::KEY_F7);
  hold.Release();
  ASSERT_TRUE(Window().WaitIdle());
  EXPECT_TRUE(Questions().empty());
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "a.bin");
  EXPECT_EQ(Model().cellText(IDC_HEX_GRID, 1, 1), "EE");
}

// A chip read not yet saved counts as unsaved work; Yes asks for a name,
// and going on waits for the save to have worked.
TEST_F(UnsavedWorkTest, ChipDataGoesOnlyOnceSavedUnderAName) {
  Run(IDC_READ);
  ASSERT_EQ(Model().text(IDC_FILE_NAME), "chip dates");
  prompter_.answerBox(ui::IDYES);
  prompter_.cancelFile();
  Act(Trigger::closeBox);
  EXPECT_FALSE(Dialog().Ended());
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "chip dates");

  prompter_.answerBox(ui::IDYES);
  prompter_.answerFile(Path("chip.copy"));
  Act(Trigger::closeBox);
  EXPECT_TRUE(Dialog().Ended());
  EXPECT_EQ(ReadFile("chip.copy"), Pattern(k128K, 5));
}

}  // namespace
}  // namespace brevix::app
