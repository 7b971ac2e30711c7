#include "app/image/file_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/image/path_text.h"
#include "app/image/save_messages.h"
#include "app/window/resource_ids.h"
#include "tests/app/image/file_commands_fixture.h"
#include "tests/app/image/file_test_support.h"
#include "platform/file.h"
#include "platform/ui/scripted_prompter.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::FileCommandsTest;
using testing::FileSizeCap;
using testing::kImageMenuItems;
using testing::Pattern;
using testing::ReadBytes;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteBytes;

TEST_F(FileCommandsTest, OpenDialogAsksForImagesAndShowsTheOpenedOne) {
  const std::string path = File("abc.bin", {0x5A});
  OpenThroughDialog(path);
  const auto dialog = prompter_.prompts().front().dialog;
  EXPECT_FALSE(dialog.save);
  EXPECT_EQ(dialog.filter, "*.bin;*.rom files(*.bin;*.rom)|*.bin;*.rom|All files(*.*)|*.*||");
  EXPECT_EQ(dialog.defaultExtension, ".bin");
  EXPECT_EQ(dialog.flags, ui::OFN_HIDEREADONLY | ui::OFN_OVERWRITEPROMPT);

  EXPECT_TRUE(image_.IsOpen());
  EXPECT_EQ(model_.text(IDC_FILE_NAME), "abc.bin");
  EXPECT_EQ(model_.text(IDC_PATH), ShortenPathText(path));  // as long as the temporary folder's name allows
  EXPECT_EQ(model_.text(IDC_FILE_SIZE), "0.00KB");
  EXPECT_EQ(model_.text(IDC_SUM_CODE), "000000005A");
  EXPECT_EQ(window_.statuses.back(), "Open success");
  EXPECT_FALSE(SaveEnabled());
  for (int id : kImageMenuItems) EXPECT_TRUE(model_.isMenuItemChoosable(id)) << id;
  EXPECT_FALSE(model_.isMenuItemChoosable(ID_FILL_FILE));
  EXPECT_EQ(window_.resets, 1);
  EXPECT_GE(window_.refreshes, 1);
}

// Each file dialog starts in the folder of the file the user last opened or
// saved; a file the program opens for itself (the chip read) moves nothing.
TEST_F(FileCommandsTest, FileDialogsStartInTheFolderLastUsed) {
  std::filesystem::create_directories(folder_.Path("images"));
  std::filesystem::create_directories(folder_.Path("saved"));
  const std::string image = File("images/a.bin", {1, 2});
  auto lastDialogFolder = [this] { return prompter_.prompts().back().dialog.initialFolder; };
  prompter_.cancelFile();
  commands_.OnOpenCommand();
  EXPECT_EQ(lastDialogFolder(), "") << "nothing used yet: the toolkit's own choice";
  OpenThroughDialog(image);
  prompter_.cancelFile();
  commands_.OnOpenCommand();
  EXPECT_EQ(lastDialogFolder(), folder_.Path("images"));
  prompter_.answerFile(folder_.Path("saved/b.bin"));
  commands_.SaveImageAs();
  prompter_.cancelFile();
  commands_.SaveImageAs();
  EXPECT_EQ(lastDialogFolder(), folder_.Path("saved"));
  ASSERT_EQ(commands_.OpenImage(File("c.bin", {3}), true), 1);
  EXPECT_EQ(commands_.LastFolder(), std::filesystem::path(folder_.Path("c.bin")).parent_path().string());
}

TEST_F(FileCommandsTest, OpenInEditModeAlsoOffersFill) {
  window_.editMode = true;
  OpenThroughDialog(File("a.bin", {1}));
  EXPECT_TRUE(model_.isMenuItemChoosable(ID_FILL_FILE));
}

TEST_F(FileCommandsTest, EmptyFileOpensWithZeroSizeAndSum) {
  OpenThroughDialog(File("empty.bin", {}));
  EXPECT_TRUE(image_.IsOpen());
  EXPECT_EQ(model_.text(IDC_FILE_SIZE), "0.00KB");
  EXPECT_EQ(model_.text(IDC_SUM_CODE), "0000000000");
  EXPECT_EQ(image_.RowCount(), 0u);
}

TEST_F(FileCommandsTest, LongPathIsShortenedInThePathBox) {
  const std::string folder = folder_.Path(std::string(30, 'd'));
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/" + std::string(30, 'f') + ".bin";
  WriteBytes(path, {1, 2});
  OpenThroughDialog(path);
  EXPECT_EQ(model_.text(IDC_PATH), ShortenPathText(path));
  EXPECT_EQ(model_.text(IDC_PATH).substr(0, 5), "/.../");
  EXPECT_EQ(model_.text(IDC_FILE_NAME), std::string(30, 'f') + ".bin");
}

TEST_F(FileCommandsTest, CancelledDialogsChangeNothing) {
  prompter_.cancelFile();
  commands_.OnOpenCommand();
  EXPECT_FALSE(image_.IsOpen());
  OpenThroughDialog(File("a.bin", {1}));
  Poke(0, 2);
  prompter_.cancelFile();
  commands_.SaveImageAs();
  EXPECT_EQ(ReadBytes(folder_.Path("a.bin")), Bytes{1});
  EXPECT_TRUE(SaveEnabled());
  EXPECT_TRUE(prompter_.boxes().empty());
}

// Every way of choosing a work file is refused with nothing changed.
struct GuardCase {
  const char* what;
  const char* workFile;
  int way;  // 0 open dialog, 1 drop, 2 save-as dialog, 3 save dialog of chip data
};

class WorkFileGuardTest : public FileCommandsTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(WorkFileGuardTest, WorkFilesAreRefusedAsImages) {
  const Bytes chip = Pattern(64, 3);
  if (GetParam().way == 3) {
    OpenChipData(chip);
  } else {
    OpenThroughDialog(File("a.bin", Pattern(64)));
  }
  const Bytes working = ReadBytes(folder_.Path("z_orn1.dll"));
  const std::string workFile = folder_.Path(GetParam().workFile);
  prompter_.clear();
  switch (GetParam().way) {
    case 0: OpenThroughDialog(workFile); break;
    case 1: commands_.OnDropFiles(ui::makeDrop({workFile})); break;
    case 2:
      prompter_.answerFile(workFile);
      commands_.SaveImageAs();
      break;
    case 3:
      prompter_.answerFile(workFile);
      commands_.SaveImage();
      break;
  }
  const bool opening = GetParam().way < 2;
  ASSERT_EQ(prompter_.boxes().size(), 1u);
  EXPECT_EQ(prompter_.boxes()[0].text, opening ? "system file！    " : "system file！   ");
  EXPECT_EQ(prompter_.boxes()[0].caption, "Warning");
  EXPECT_EQ(prompter_.boxes()[0].style, ui::MB_ICONWARNING);
  EXPECT_EQ(ReadBytes(folder_.Path("z_orn1.dll")), working);
  EXPECT_EQ(image_.SourcePath(), GetParam().way == 3 ? image_.ChipImagePath() : folder_.Path("a.bin"));
  EXPECT_EQ(ReadText(folder_.Path("log.txt")), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, WorkFileGuardTest,
                         ::testing::Values(GuardCase{"OpenWorkingCopy", "z_orn1.dll", 0},
                                           GuardCase{"OpenChipImage", "z_orn0.dll", 0},
                                           GuardCase{"DropWorkingCopy", "z_orn1.dll", 1},
                                           GuardCase{"DropChipImage", "z_orn0.dll", 1},
                                           GuardCase{"SaveAsWorkingCopy", "z_orn1.dll", 2},
                                           GuardCase{"SaveAsChipImage", "z_orn0.dll", 2},
                                           GuardCase{"SaveChipOntoWorkingCopy", "z_orn1.dll", 3},
                                           GuardCase{"SaveChipOntoItself", "z_orn0.dll", 3}),
                         [](const ::testing::TestParamInfo<GuardCase>& info) { return info.param.what; });

TEST_F(FileCommandsTest, GuardSeesThroughOtherSpellingsOfAWorkFile) {
  OpenThroughDialog(File("a.bin", {1}));
  prompter_.clear();
  OpenThroughDialog(folder_.Dir() + "./z_orn1.dll");
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"system file！    "});
  EXPECT_EQ(ReadBytes(folder_.Path("z_orn1.dll")), Bytes{1});
}

TEST_F(FileCommandsTest, DropOpensOnlyTheFirstFile) {
  const std::string first = File("first.bin", {1, 2, 3});
  const std::string second = File("second.bin", {4});
  ui::DropHandle drop = ui::makeDrop({first, second});
  commands_.OnDropFiles(drop);
  EXPECT_EQ(image_.SourcePath(), first);
  EXPECT_EQ(model_.text(IDC_FILE_NAME), "first.bin");
  EXPECT_EQ(ui::dropFileCount(drop), 0u);  // released
}

TEST_F(FileCommandsTest, DropWhileAnOperationRunsIsRefused) {
  model_.setEnabled(IDC_OPEN, false);
  ui::DropHandle drop = ui::makeDrop({File("a.bin", {1})});
  commands_.OnDropFiles(drop);
  EXPECT_FALSE(image_.IsOpen());
  ASSERT_EQ(prompter_.boxes().size(), 1u);
  EXPECT_EQ(prompter_.boxes()[0].text, "no operation！   ");
  EXPECT_EQ(prompter_.boxes()[0].caption, "Warning");
  EXPECT_EQ(prompter_.boxes()[0].style, ui::MB_ICONINFORMATION);
  EXPECT_EQ(ui::dropFileCount(drop), 0u);
}

TEST_F(FileCommandsTest, LongDroppedPathIsOpenedWhole) {
  std::string folder = folder_.Dir();
  for (int i = 0; i < 3; ++i) {
    folder += std::string(100, static_cast<char>('a' + i)) + "/";
    std::filesystem::create_directory(folder);
  }
  WriteBytes(folder + "deep.bin", {7});
  commands_.OnDropFiles(ui::makeDrop({folder + "deep.bin"}));
  EXPECT_EQ(image_.SourcePath(), folder + "deep.bin");
}

TEST_F(FileCommandsTest, UnreadableSourceKeepsTheOpenImage) {
  OpenThroughDialog(File("a.bin", {1, 2}));
  Poke(0, 9);
  prompter_.clear();
  prompter_.answerBox(ui::IDNO);  // the unsaved change may go: the open fails all the same
  OpenThroughDialog(folder_.Path("gone.bin"));
  ASSERT_EQ(prompter_.boxes().size(), 2u);
  EXPECT_EQ(prompter_.boxes()[1].text, "open failed！");
  EXPECT_EQ(prompter_.boxes()[1].caption, "Error");
  EXPECT_EQ(prompter_.boxes()[1].style, ui::MB_ICONERROR);
  EXPECT_EQ(window_.statuses.back(), "open failed");
  EXPECT_TRUE(window_.lastStatusError);
  EXPECT_EQ(image_.SourcePath(), folder_.Path("a.bin"));
  EXPECT_EQ(ReadBytes(folder_.Path("z_orn1.dll")), (Bytes{9, 2}));
  EXPECT_EQ(model_.text(IDC_FILE_NAME), "a.bin");
  EXPECT_TRUE(SaveEnabled());
}

TEST_F(FileCommandsTest, FourGibibyteImageIsRefusedClearly) {
  {
    auto huge = platform::File::open(folder_.Path("huge.bin"), platform::FileAccess::write,
                                     platform::FileShare::readWrite, platform::FileCreation::createAlways);
    ASSERT_TRUE(huge.resize(static_cast<std::int64_t>(kImageSizeLimit)));
  }
  OpenThroughDialog(folder_.Path("huge.bin"));
  EXPECT_FALSE(image_.IsOpen());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"File is 4GB or larger, can't open！"});
}

TEST_F(FileCommandsTest, SaveIsOffAfterOpenOnAfterAnEditAndOffAfterTheSave) {
  const std::string path = File("abc.bin", Pattern(100));
  OpenThroughDialog(path);
  EXPECT_FALSE(SaveEnabled());
  Poke(16, 0x5A);
  EXPECT_TRUE(SaveEnabled());
  commands_.SaveImage();
  EXPECT_FALSE(SaveEnabled());
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  EXPECT_EQ(ReadBytes(path)[16], 0x5A);
  EXPECT_EQ(LogLines("-->"), 1u);
  EXPECT_NE(LogText().find(" abc.bin 文件修改如下：\r\n        [00000010]: " + HexText(Pattern(100)[16], 2) +
                           " --> 5A\r\n"),
            std::string::npos);
  EXPECT_TRUE(prompter_.boxes().empty());
}

TEST_F(FileCommandsTest, SaveCommitsAPendingEditFirst) {
  const std::string path = File("a.bin", {0, 0, 0});
  OpenThroughDialog(path);
  window_.editMode = true;
  window_.pendingEdit = {{2, 0x33}};
  commands_.SaveImage();
  EXPECT_EQ(ReadBytes(path), (Bytes{0, 0, 0x33}));
  EXPECT_EQ(LogLines("-->"), 1u);
}

TEST_F(FileCommandsTest, GrowthBeyondTheSourceIsSavedWithNullOldValues) {
  const std::string path = File("abc.bin", Bytes(17, 0xFF));
  OpenThroughDialog(path);
  Poke(16, 0x5A);
  Poke(32, 0x00);
  commands_.SaveImage();
  Bytes expected(33, 0xFF);
  expected[16] = 0x5A;
  expected[32] = 0x00;
  EXPECT_EQ(ReadBytes(path), expected);
  const std::string text = LogText();
  EXPECT_NE(text.find("        [00000010]: FF --> 5A\r\n"), std::string::npos);
  for (int a = 17; a < 32; ++a) {
    EXPECT_NE(text.find("        [" + HexText(a, 8) + "]: null --> FF\r\n"), std::string::npos) << a;
  }
  EXPECT_NE(text.find("        [00000020]: null --> 00\r\n--------"), std::string::npos);
  EXPECT_EQ(LogLines("-->"), 17u);
}

TEST_F(FileCommandsTest, ChipDataIsNamedAndSavedUnderAChosenName) {
  const Bytes chip = Pattern(8192, 5);
  OpenChipData(chip);
  EXPECT_TRUE(image_.IsChipData());
  EXPECT_EQ(model_.text(IDC_FILE_NAME), "chip dates");
  EXPECT_EQ(model_.text(IDC_PATH), "chip dates!");
  EXPECT_EQ(model_.text(IDC_FILE_SIZE), "8.00KB");
  EXPECT_EQ(window_.statuses.back(), "read success！");
  EXPECT_TRUE(SaveEnabled());
  for (int id : kImageMenuItems) EXPECT_TRUE(model_.isMenuItemChoosable(id)) << id;

  prompter_.answerFile(folder_.Path("saved.bin"));
  commands_.SaveImage();
  const auto dialog = prompter_.prompts().back().dialog;
  EXPECT_TRUE(dialog.save);
  EXPECT_EQ(dialog.filter, "bin files(*.bin)|*.bin|rom files(*.rom)|*.rom|All files(*.*)|*.*||");
  EXPECT_EQ(dialog.defaultExtension, "*.bin");
  EXPECT_EQ(dialog.flags, ui::OFN_OVERWRITEPROMPT);

  EXPECT_EQ(ReadBytes(folder_.Path("saved.bin")), chip);
  EXPECT_FALSE(image_.IsChipData());
  EXPECT_EQ(image_.SourcePath(), folder_.Path("saved.bin"));
  EXPECT_EQ(model_.text(IDC_FILE_NAME), "saved.bin");
  EXPECT_EQ(model_.text(IDC_PATH), ShortenPathText(folder_.Path("saved.bin")));
  EXPECT_FALSE(SaveEnabled());
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  const std::string text = LogText();
  EXPECT_NE(text.find(" 芯片内数据保存如下：\r\n        [chip dates]save as[saved.bin]\r\n-----"), std::string::npos);
  EXPECT_EQ(LogLines("-->"), 0u);
  EXPECT_EQ(LogLines("BEGIN"), 1u);
}

TEST_F(FileCommandsTest, ChipDataSaveAsMakesTheSavedFileTheImage) {
  OpenChipData(Pattern(4096, 2));
  prompter_.answerFile(folder_.Path("copy.bin"));
  commands_.SaveImageAs();
  const auto dialog = prompter_.prompts().back().dialog;
  EXPECT_EQ(dialog.filter, "bin file(*.bin)|*.bin|rom file(*.rom)|*.rom|All files(*.*)|*.*||");
  EXPECT_EQ(dialog.defaultExtension, "*.bin");
  EXPECT_EQ(ReadBytes(folder_.Path("copy.bin")), Pattern(4096, 2));
  EXPECT_EQ(image_.SourcePath(), folder_.Path("copy.bin"));
  EXPECT_FALSE(SaveEnabled());
}

TEST_F(FileCommandsTest, SaveAsOntoTheSourceIsASave) {
  const std::string path = File("a.bin", {1, 2, 3});
  OpenThroughDialog(path);
  Poke(1, 0x20);
  prompter_.answerFile(path);
  commands_.SaveImageAs();
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 0x20, 3}));
  EXPECT_FALSE(SaveEnabled());
  EXPECT_EQ(LogLines("-->"), 1u);
  EXPECT_EQ(window_.statuses.back(), "file saved...");
}

TEST_F(FileCommandsTest, SaveAsElsewhereLeavesTheImageBoundToItsSource) {
  const std::string path = File("a.bin", {1, 2, 3});
  OpenThroughDialog(path);
  Poke(1, 0x20);
  const int refreshes = window_.refreshes;
  prompter_.answerFile(folder_.Path("b.bin"));
  commands_.SaveImageAs();
  EXPECT_EQ(ReadBytes(folder_.Path("b.bin")), (Bytes{1, 0x20, 3}));
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
  EXPECT_EQ(image_.SourcePath(), path);
  EXPECT_TRUE(SaveEnabled());
  EXPECT_EQ(window_.refreshes, refreshes);
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  EXPECT_EQ(LogText(), "");
}

TEST_F(FileCommandsTest, SaveAsIsIgnoredWithoutImageOrDuringABurn) {
  commands_.SaveImageAs();
  OpenThroughDialog(File("a.bin", {1}));
  window_.burning = true;
  const std::size_t prompts = prompter_.prompts().size();
  commands_.SaveImageAs();
  EXPECT_EQ(prompter_.prompts().size(), prompts);
}

// A save whose writes fail says so and keeps every edit in the working copy.
// The full disk lets through the first 4096 bytes of the file: the change at
// 3 and 4086 of the 6000 bytes added from offset 10. The log, on the same
// full disk, cannot take their lines either, which a second box says.
struct FailureCase {
  const char* what;
  int kind;  // 0 source removed, 1 source replaced by a folder, 2 disk full
  const char* status;
  std::string box;
  std::size_t boxes;
};

class SaveFailureTest : public FileCommandsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SaveFailureTest, FailedSaveIsReportedAndLosesNothing) {
  const std::string path = File("a.bin", Bytes(10, 0));
  OpenThroughDialog(path);
  Poke(3, 0x33);
  ASSERT_TRUE(image_.WriteWorking(6000, Pattern(10).data(), 10));
  const Bytes working = ReadBytes(folder_.Path("z_orn1.dll"));
  if (GetParam().kind == 0) std::filesystem::remove(path);
  if (GetParam().kind == 1) {
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
  }
  {
    std::optional<FileSizeCap> cap;
    if (GetParam().kind == 2) cap.emplace(4096);
    commands_.SaveImage();
  }
  ASSERT_EQ(prompter_.boxes().size(), GetParam().boxes);
  EXPECT_EQ(prompter_.boxes()[0].text, GetParam().box);
  EXPECT_EQ(prompter_.boxes()[0].caption, "Error");
  EXPECT_EQ(window_.statuses.back(), GetParam().status);
  EXPECT_TRUE(window_.lastStatusError);
  for (const std::string& status : window_.statuses) EXPECT_NE(status, "file saved...");
  EXPECT_TRUE(SaveEnabled());
  EXPECT_TRUE(image_.IsOpen());
  EXPECT_EQ(ReadBytes(folder_.Path("z_orn1.dll")), working);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SaveFailureTest,
    ::testing::Values(FailureCase{"SourceRemoved", 0, "save failed", "save failed！", 1},
                      FailureCase{"SourceIsAFolder", 1, "save failed", "save failed！", 1},
                      FailureCase{"DiskFull", 2, "save failed, 4087 of 6001 changed bytes written",
                                  PartialSaveText(4087, 6001, EFBIG), 2}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.what; });

TEST_F(FileCommandsTest, FailedChipSaveKeepsTheChipData) {
  OpenChipData(Pattern(100));
  prompter_.answerFile(folder_.Path("no/such/dir.bin"));
  commands_.SaveImage();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"save failed！"});
  EXPECT_TRUE(image_.IsChipData());
  EXPECT_TRUE(SaveEnabled());
  EXPECT_EQ(LogText(), "");
}

TEST_F(FileCommandsTest, FailedSaveAsIsReported) {
  OpenThroughDialog(File("a.bin", {1}));
  prompter_.answerFile(folder_.Path("no/such/dir.bin"));
  commands_.SaveImageAs();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"save failed！"});
  EXPECT_NE(window_.statuses.back(), "file saved...");
}

TEST_F(FileCommandsTest, LogButtonOpensTheLogInTheDesktopViewer) {
  commands_.ViewLog();
  ASSERT_EQ(prompter_.prompts().size(), 1u);
  EXPECT_EQ(prompter_.prompts()[0].kind, ui::ScriptedPrompter::Kind::ShellOpen);
  EXPECT_EQ(prompter_.prompts()[0].path, log_.Path());
}

// A log no viewer opens is named, for the user to open it; a missing one is
// a file error.
TEST_F(FileCommandsTest, MissingLogGivesFileErrorALogWithoutViewerItsPath) {
  prompter_.setShellOpenResult(false);
  commands_.ViewLog();
  std::filesystem::remove(folder_.Path("log.txt"));
  prompter_.setShellOpenResult(true);
  commands_.ViewLog();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"no program opens " + log_.Path() + "！   ", "File error！"}));
  EXPECT_EQ(prompter_.boxes()[1].caption, "Warning");
  EXPECT_EQ(prompter_.boxes()[1].style, ui::MB_ICONWARNING);
}

}  // namespace
}  // namespace brevix::app
