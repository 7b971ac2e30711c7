// The file commands inside the real main window, driven headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/app/image/file_test_support.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::Bytes;
using testing::ReadBytes;
using testing::ReadText;
using testing::WindowDriver;

class FileWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    InsertChip(2097152);
    products_ = LoadDeviceLibrary();
    window_ = std::make_unique<WindowDriver>(products_);
    ASSERT_TRUE(window_->Create());
    ASSERT_TRUE(window_->WaitIdle());
    prompter_.clear();
  }
  void TearDown() override {
    window_.reset();
    AppTest::TearDown();
  }
  ui::WindowModel& Model() { return window_->Model(); }
  CProgrammerDlg& Dialog() { return window_->Dialog(); }
  // The window works in the folder it was started in.
  std::string WorkPath(const std::string& name) { return std::filesystem::current_path().string() + "/" + name; }

  void Drop(int controlId, std::vector<std::string> paths) {
    platform::postMessage(Dialog().Handle(), ui::UI_DROP_FILES, static_cast<platform::WPARAM>(controlId),
                          ui::dropToParam(ui::makeDrop(std::move(paths))));
    window_->Pump();
  }

  void Post(std::uint32_t message, int id, platform::LPARAM lParam) {
    platform::postMessage(Dialog().Handle(), message, static_cast<platform::WPARAM>(id), lParam);
    window_->Pump();
  }
  void Type(const std::string& text, int caret) {
    Model().userEdit(IDC_CELL_EDITOR, text, ui::Selection{caret, caret});
    Post(ui::UI_EDIT_CHANGE, IDC_CELL_EDITOR, ui::packSelection(caret, caret));
  }

  StartupProducts products_;
  std::unique_ptr<WindowDriver> window_;
};

TEST_F(FileWindowTest, SetUpMakesTheLogAndShowsNoImage) {
  EXPECT_TRUE(std::filesystem::exists(WorkPath("log.txt")));
  EXPECT_EQ(Model().text(IDC_PATH), "Can drag and drop documents ...");
  EXPECT_EQ(Model().text(IDC_FILE_SIZE), "0");
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "Null");
  EXPECT_FALSE(Model().isMenuItemChoosable(ID_SAVE_AS));
}

// The working copy is work file 1 and a chip read lands in work file 0,
// both in the work folder.
TEST_F(FileWindowTest, WorkFilesLieInTheWorkFolder) {
  const Bytes image(3000, 0x3C);
  WriteFile("abc.bin", image);
  Drop(IDC_HEX_GRID, {Path("abc.bin")});
  EXPECT_EQ(ReadBytes(WorkPath("z_orn1.dll")), image);
  window_->Click(IDC_READ);
  ASSERT_TRUE(window_->WaitIdle());
  ASSERT_EQ(Model().text(IDC_FILE_NAME), "chip dates");
  const Bytes chip = ReadBytes(Path("chip.bin"));
  EXPECT_EQ(chip.size(), 2097152u);
  EXPECT_TRUE(ReadBytes(WorkPath("z_orn0.dll")) == chip) << "work file 0 does not hold the chip";
}

TEST_F(FileWindowTest, OpenButtonOpensTheChosenImage) {
  WriteFile("abc.bin", Bytes(2048, 0x01));
  prompter_.answerFile(Path("abc.bin"));
  window_->Click(IDC_OPEN);
  EXPECT_TRUE(Model().isMenuItemChoosable(ID_EDIT_MODE));
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "abc.bin");
  EXPECT_EQ(Model().text(IDC_FILE_SIZE), "2.00KB");
  EXPECT_EQ(Model().text(IDC_SUM_CODE), "0000000800");
  EXPECT_EQ(Model().text(IDC_STATUS), "Open success");
  EXPECT_FALSE(Model().isEnabled(IDC_SAVE));
  EXPECT_TRUE(Model().isMenuItemChoosable(ID_SAVE_AS));
  // Ctrl+S with Save disabled does nothing.
  EXPECT_TRUE(window_->Key(ui::KEY_S, ui::MOD_CONTROL));
  EXPECT_TRUE(ReadText(WorkPath("log.txt")).empty());
}

TEST_F(FileWindowTest, CtrlOOpensThroughTheSameDialog) {
  WriteFile("a.rom", {1, 2});
  prompter_.answerFile(Path("a.rom"));
  EXPECT_TRUE(window_->Key(ui::KEY_O, ui::MOD_CONTROL));
  window_->Pump();
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "a.rom");
}

TEST_F(FileWindowTest, FilesDroppedOnTheGridOpenTheFirst) {
  WriteFile("one.bin", {1});
  WriteFile("two.bin", {2, 2});
  Drop(IDC_HEX_GRID, {Path("one.bin"), Path("two.bin")});
  EXPECT_EQ(Model().text(IDC_PATH), Path("one.bin"));
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "one.bin");
}

TEST_F(FileWindowTest, DroppedWorkFileIsRefused) {
  WriteFile("one.bin", {1});
  Drop(IDC_HEX_GRID, {Path("one.bin")});
  Drop(IDC_HEX_GRID, {WorkPath("z_orn1.dll")});
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "system file！    ");
  EXPECT_EQ(ReadBytes(WorkPath("z_orn1.dll")), Bytes{1});
}

TEST_F(FileWindowTest, DropWhileOpenIsDisabledIsRefused) {
  WriteFile("one.bin", {1});
  Dialog().DisableCommand(IDC_OPEN);
  Drop(IDC_HEX_GRID, {Path("one.bin")});
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "Null");
  EXPECT_FALSE(Model().isMenuItemChoosable(ID_SAVE_AS));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "no operation！   ");
}

TEST_F(FileWindowTest, ChipDataIsSavedUnderTheChosenName) {
  WriteFile("z_orn0.dll", Bytes(4096, 0xA5));
  ASSERT_EQ(Dialog().OpenImage(WorkPath("z_orn0.dll"), false), 1);
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "chip dates");
  EXPECT_EQ(Model().text(IDC_PATH), "chip dates!");
  EXPECT_TRUE(Model().isEnabled(IDC_SAVE));
  prompter_.answerFile(Path("chip.bin"));
  EXPECT_TRUE(window_->Key(ui::KEY_S, ui::MOD_CONTROL));
  window_->Pump();
  EXPECT_EQ(ReadBytes(Path("chip.bin")), Bytes(4096, 0xA5));
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "chip.bin");
  EXPECT_EQ(Model().text(IDC_STATUS), "file saved...");
  EXPECT_FALSE(Model().isEnabled(IDC_SAVE));
  EXPECT_NE(ReadText(WorkPath("log.txt")).find("[chip dates]save as[chip.bin]"), std::string::npos);
}

TEST_F(FileWindowTest, SaveFollowsAnEditTypedInTheGridAndItsSave) {
  WriteFile("abc.bin", Bytes(64, 0xFF));
  prompter_.answerFile(Path("abc.bin"));
  window_->Click(IDC_OPEN);
  EXPECT_FALSE(Model().isEnabled(IDC_SAVE));

  Model().setChecked(IDC_EDIT_MODE, true);
  window_->Click(IDC_EDIT_MODE);
  Model().setFocusCell(IDC_HEX_GRID, 2, 1);
  Model().setFocus(IDC_HEX_GRID);
  Post(ui::UI_CELL_CLICK, IDC_HEX_GRID, ui::packCellClick(2, 1, 4, 5));
  Type("5F", 1);
  Type("5A", 2);
  EXPECT_TRUE(Model().isEnabled(IDC_SAVE));
  EXPECT_TRUE(Model().isMenuItemChoosable(IDC_SAVE));

  EXPECT_TRUE(window_->Key(ui::KEY_S, ui::MOD_CONTROL));
  window_->Pump();
  EXPECT_FALSE(Model().isEnabled(IDC_SAVE));
  EXPECT_EQ(Model().text(IDC_STATUS), "file saved...");
  EXPECT_EQ(ReadBytes(Path("abc.bin"))[16], 0x5A);
  const std::string log = ReadText(WorkPath("log.txt"));
  EXPECT_NE(log.find(" abc.bin 文件修改如下：\r\n        [00000010]: FF --> 5A\r\n-----"), std::string::npos);
  EXPECT_EQ(log.find("-->"), log.rfind("-->"));
}

TEST_F(FileWindowTest, LogButtonOpensTheLog) {
  window_->Click(IDC_MODLOG);
  ASSERT_FALSE(prompter_.prompts().empty());
  EXPECT_EQ(prompter_.prompts().back().kind, ui::ScriptedPrompter::Kind::ShellOpen);
  EXPECT_EQ(prompter_.prompts().back().path, std::filesystem::canonical(WorkPath("log.txt")).string());
}

}  // namespace
}  // namespace brevix::app
