// The window in English, as a user with an English locale meets it: every
// text of the window, its menus, the chip commands' status lines and boxes,
// the questions and the tool dialogs; where the original leaves a fact
// unsaid (where a chip is used, the sizes of a file too large), the English
// says it. The same window in the original language keeps the original's
// texts, and Set -> Language keeps a choice for the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/services/clock_setting.h"
#include "app/startup/product_data.h"
#include "app/startup/startup.h"
#include "app/services/language_setting.h"
#include "app/tools/address_dialog.h"
#include "app/tools/data_look.h"
#include "app/tools/find_dialog.h"
#include "app/window/resource_ids.h"
#include "tests/app/chip/chip_test_support.h"
#include "tests/app/language/english_scope.h"
#include "tests/app/language/shown_texts.h"
#include "tests/app/tools/data_tools_support.h"
#include "platform/named_mutex.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::ChineseAmong;
using testing::ChipTest;
using testing::Erased;
using testing::k2M;
using testing::k3M;
using testing::Pattern;
using testing::ShownTexts;

std::vector<std::string> PopupTitles(const ui::WindowModel& model) {
  std::vector<std::string> titles;
  for (const ui::MenuItem& popup : model.menu().popups) titles.push_back(popup.text);
  return titles;
}

class EnglishWindowTest : public ChipTest {
 protected:
  void SetUp() override {
    english_.emplace();
    ChipTest::SetUp();
    ui::setWindowHost(&tools_);
  }
  void TearDown() override {
    ui::setWindowHost(nullptr);
    ChipTest::TearDown();
    english_.reset();
  }
  // The texts of the message boxes shown so far, with their captions.
  std::vector<std::string> BoxTextsAndCaptions() const {
    std::vector<std::string> texts;
    for (const ui::MessageBoxRequest& box : Boxes()) {
      texts.push_back(box.text);
      texts.push_back(box.caption);
    }
    return texts;
  }

  std::optional<testing::EnglishScope> english_;
  testing::ToolHost tools_;
};

TEST_F(EnglishWindowTest, EveryTextOfTheWindowIsEnglish) {
  WriteChip(Erased(k2M));
  StartWindow();
  EXPECT_EQ(Model().window().caption, "QARM_Brevix Flash Programmer");
  EXPECT_EQ(Status(), "Programmer connected, 2 MiB chip found.");
  EXPECT_EQ(Model().text(IDC_CHIP_CAPACITY), "2 MiB");
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "none");
  EXPECT_EQ(Model().text(IDC_PATH), "Open a file, or drop one on the grid.");
  EXPECT_EQ(Model().text(IDC_EMPTY_CHECK), "Blank (F3)");
  EXPECT_EQ(Model().text(IDC_MODLOG), "Change log");
  EXPECT_EQ(Model().control(IDC_AUTO)->tooltip, "F9: erase, burn and verify");
  EXPECT_EQ(Model().cellText(IDC_HEX_GRID, 0, 0), "  Offset");
  EXPECT_EQ(PopupTitles(Model()),
            (std::vector<std::string>{"&File", "&Burn", "&Data", "De&vice", "&Settings", "&Help"}));
  EXPECT_EQ(Model().menuItem(IDC_OPEN)->text, "&Open...");
  EXPECT_EQ(Model().menuItem(IDC_OPEN)->shortcut, "Ctrl+O");
  EXPECT_TRUE(Model().isMenuItemChecked(ID_LANGUAGE_ENGLISH));
  EXPECT_FALSE(Model().isMenuItemChecked(ID_LANGUAGE_ORIGINAL));
  // The original's own language keeps its name, as language menus do.
  EXPECT_EQ(Model().menuItem(ID_LANGUAGE_ORIGINAL)->text, "中文 (Chinese)");
  EXPECT_EQ(ChineseAmong(ShownTexts(Model(), {ID_LANGUAGE_ORIGINAL})), std::vector<std::string>{});

  OpenImage("a.bin", Pattern(0x40, 1));
  EXPECT_EQ(Status(), "File opened.");
  EXPECT_EQ(Model().text(IDC_FILE_SIZE), "0.06 KiB");
  EXPECT_EQ(ChineseAmong(ShownTexts(Model(), {ID_LANGUAGE_ORIGINAL})), std::vector<std::string>{});
}

TEST_F(EnglishWindowTest, TheChipCommandsSpeakEnglishAndSayWhatTheOriginalLeavesUnsaid) {
  Bytes chip = Erased(k2M);
  chip[0x1234] = 0x00;
  WriteChip(chip);
  StartWindow();

  Run(IDC_EMPTY_CHECK);
  EXPECT_EQ(Status(), "The chip is not empty (first byte that is not FF: 00001234h)");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "The chip is not empty.\r\nThe first byte that is not FF is at 00001234h.");
  EXPECT_EQ(Boxes()[0].caption, "Warning");

  prompter_.clear();
  OpenImage("big.bin", Pattern(k3M, 2));
  prompter_.answerBox(ui::IDNO);
  Run(IDC_BURN);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            "The file is larger than the chip.\r\nBurn only the part that fits?\r\n\r\n"
            "The file has 3145728 bytes, the chip 2097152.");

  prompter_.clear();
  Bytes image(0x100, 0xFF);
  image[0x10] = 0x5A;
  WriteChip(Erased(k2M));
  OpenImage("small.bin", image);
  prompter_.answerBox(ui::IDCANCEL);
  Run(IDC_VERIFY);
  ASSERT_GE(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Difference");
  EXPECT_EQ(Boxes()[0].text,
            "The chip differs from the file at 10h.\r\nFile byte: 5Ah, chip byte: FFh.\r\n"
            "Yes: go on. No: go on without asking again. Cancel: stop the verify.");
  EXPECT_EQ(Status(), "Verify finished. Bytes that differ: 1.");

  prompter_.clear();
  Run(IDC_READ);
  EXPECT_EQ(Status(), "Chip read: its data is the open image.");
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "chip data");
  EXPECT_EQ(Model().text(IDC_PATH), "chip data, not saved yet");
  prompter_.answerBox(ui::IDCANCEL);
  Run(IDC_READ);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "The data has not been saved. Save it now?");
  EXPECT_EQ(Boxes()[0].caption, "Note");
  EXPECT_EQ(ChineseAmong(BoxTextsAndCaptions()), std::vector<std::string>{});
  EXPECT_EQ(ChineseAmong(ShownTexts(Model(), {ID_LANGUAGE_ORIGINAL})), std::vector<std::string>{});
}

TEST_F(EnglishWindowTest, TheToolDialogsSpeakEnglish) {
  WriteChip(Erased(k2M));
  StartWindow();
  OpenImage("a.bin", Bytes(0x40, 0x01));
  std::vector<std::vector<std::string>> dialogs;
  const auto record = [&dialogs](ui::WindowModel& dialog) { dialogs.push_back(ShownTexts(dialog)); };
  tools_.Then(record);
  Window().Click(ID_FIND_DATA);
  tools_.Then([&](ui::WindowModel& dialog) {
    record(dialog);
    testing::Press(dialog, IDC_LOOK_OK);
    dialogs.push_back({dialog.text(IDC_LOOK_FILE_BYTE), dialog.text(IDC_LOOK_CHIP_BYTE), dialog.text(IDC_LOOK_RESULT)});
  });
  Window().Click(ID_LOOK_DATA);
  Window().Click(ID_EDIT_MODE);
  tools_.Then(record);
  Window().Click(ID_FILL_FILE);
  Window().Click(ID_ADDRESS_LOCATION);
  ASSERT_EQ(tools_.Shown().size(), 1u);
  ui::WindowModel& address = *tools_.Shown().front();
  dialogs.push_back(ShownTexts(address));
  testing::Press(address, IDC_LOCATE_OK);

  ASSERT_EQ(dialogs.size(), 5u);
  EXPECT_EQ(dialogs[0][0], "Find data");
  EXPECT_EQ(dialogs[1][0], "Look at data");
  EXPECT_EQ(dialogs[2], (std::vector<std::string>{"01", "FF", "file read, chip read."}));
  EXPECT_EQ(dialogs[3][0], "Fill");
  EXPECT_EQ(dialogs[4][0], "Go to address");
  for (const std::vector<std::string>& texts : dialogs) {
    EXPECT_EQ(ChineseAmong(texts), std::vector<std::string>{}) << texts[0];
  }
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Please type the address to go to.");
  EXPECT_EQ(Boxes()[0].caption, "Note");
}

// The log is a stored format: its words stay the original's in English too.
TEST_F(EnglishWindowTest, TheModificationLogKeepsTheOriginalsWords) {
  WriteChip(Pattern(k2M, 4));
  StartWindow();
  Run(IDC_READ);
  prompter_.answerFile(Path("copy.bin"));
  Window().Click(IDC_SAVE);
  EXPECT_EQ(Status(), "File saved.");
  const Bytes log = ReadFile("log.txt");
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find(" 芯片内数据保存如下：\r\n        [chip dates]save as[copy.bin]\r\n"), std::string::npos) << text;
}

// The boxes that end a start before the window, in English.
class EnglishStartupTest : public testing::AppTest {
 protected:
  void SetUp() override {
    english_.emplace();
    AppTest::SetUp();
  }
  void TearDown() override {
    AppTest::TearDown();
    english_.reset();
  }
  std::optional<testing::EnglishScope> english_;
};

TEST_F(EnglishStartupTest, TheBoxesThatEndTheStartAreEnglish) {
  struct Case {
    const char* label;
    const char* mutex;  // held as another program would, or null
    bool dataFile;
    StartupOutcome outcome;
    const char* text;
    const char* caption;
  } cases[] = {
      {"sibling", kSiblingMutexName, true, StartupOutcome::SiblingRunning,
       "Please close the QARM_Pellvox Flash programmer first.", "Note"},
      {"second copy", kWindowMutexName, true, StartupOutcome::AlreadyRunning,
       "The QARM_Tam Flash programmer is already running.", "Note"},
      {"programmer in use", kOwnMutexName, true, StartupOutcome::ProgrammerInUse,
       "Another program (qarm_flash) is using the programmer: start this one when it is done.", "Note"},
      {"no data file", nullptr, false, StartupOutcome::DataFileMissing,
       "A file the program needs is missing: the product data file QARMTam.ud or the device library libostrave.so.",
       "Error"},
  };
  for (const Case& c : cases) {
    prompter_.clear();
    std::filesystem::remove(Path(kProductDataFileName));
    if (c.dataFile) WriteProductData();
    std::optional<platform::NamedMutex> held;
    if (c.mutex != nullptr) held.emplace(platform::NamedMutex::create(c.mutex));
    EXPECT_EQ(CProgrammerApp().InitInstance(), c.outcome) << c.label;
    ASSERT_EQ(Boxes().size(), 1u) << c.label;
    EXPECT_EQ(Boxes()[0].text, c.text) << c.label;
    EXPECT_EQ(Boxes()[0].caption, c.caption) << c.label;
  }
}

// Without a stored choice or a locale that asks for English, the window is
// the original's, Set -> Language offers English and keeps the choice for
// the next start, which then speaks English.
class LanguageChoiceTest : public ChipTest {};

TEST_F(LanguageChoiceTest, TheOriginalWindowKeepsItsTextsAndTheChoiceIsKeptForTheNextStart) {
  WriteChip(Erased(k2M));
  ASSERT_TRUE(StoreSpiClock(Path(kProgrammerSettingsFileName), 15000));
  StartWindow();
  EXPECT_EQ(Status(), "device connected，find2MBchip");
  EXPECT_EQ(Model().text(IDC_EMPTY_CHECK), "Empty (F3)");
  EXPECT_EQ(PopupTitles(Model()), (std::vector<std::string>{"File", "Burn", "AddrOp", "FirmOp", "Set", "Help"}));
  EXPECT_EQ(Model().menuItem(ID_LANGUAGE_ORIGINAL)->text, "中文");
  EXPECT_TRUE(Model().isMenuItemChecked(ID_LANGUAGE_ORIGINAL));

  Window().Click(ID_LANGUAGE_ENGLISH);
  EXPECT_EQ(Status(), "language set to English, from the next start of the program...");
  EXPECT_FALSE(StatusIsError());
  EXPECT_TRUE(Model().isMenuItemChecked(ID_LANGUAGE_ENGLISH));
  EXPECT_FALSE(Model().isMenuItemChecked(ID_LANGUAGE_ORIGINAL));
  // This run keeps its texts; the file keeps the clock too.
  EXPECT_EQ(Model().text(IDC_EMPTY_CHECK), "Empty (F3)");
  EXPECT_EQ(LoadLanguage(Path(kProgrammerSettingsFileName)), Language::English);
  EXPECT_EQ(LoadSpiClock(Path(kProgrammerSettingsFileName)), 15000u);
  EXPECT_EQ(StartLanguage(Path(kProgrammerSettingsFileName)), Language::English);

  Window().Close();
  window_.reset();
  {
    testing::EnglishScope english;
    StartWindow();
    EXPECT_EQ(Model().text(IDC_EMPTY_CHECK), "Blank (F3)");
    Window().Click(ID_LANGUAGE_ORIGINAL);
    EXPECT_EQ(Status(), "Language set to 中文 (Chinese): it applies when the program starts next.");
    EXPECT_EQ(LoadLanguage(Path(kProgrammerSettingsFileName)), Language::Original);
    Window().Close();
    window_.reset();
  }
}

TEST_F(LanguageChoiceTest, AChoiceThatCannotBeStoredSaysSo) {
  std::filesystem::create_directory(Path(kProgrammerSettingsFileName));
  StartWindow();
  Window().Click(ID_LANGUAGE_ENGLISH);
  EXPECT_EQ(Status(), "language setting not saved...");
  EXPECT_TRUE(StatusIsError());
}

}  // namespace
}  // namespace brevix::app
