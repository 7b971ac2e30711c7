// The main window's set-up, hot keys and shutdown, driven headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/app/chip/chip_test_support.h"
#include "platform/ui/image_registry.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::Bytes;
using testing::Pattern;
using testing::PrintTo;
using testing::WindowDriver;

constexpr std::uint32_t k2M = 2097152;
constexpr std::size_t kImageSize = 30000;

class MainWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    InsertChip(2097152);
    WriteFile("zorn2.dll", {1});  // notify sounds on, as after the user chose them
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

  // A chip that holds the image a.bin in its first bytes and is erased
  // behind it, with a.bin open: every command has something to do.
  void PrepareChipAndImage() {
    Bytes chip(k2M, 0xFF);
    const Bytes image = Pattern(kImageSize);
    std::copy(image.begin(), image.end(), chip.begin());
    WriteFile("chip.bin", chip);
    WriteFile("a.bin", image);
    ASSERT_EQ(Dialog().OpenImage(Path("a.bin"), true), 1);
    prompter_.clear();
  }
  // Starts the command of `button` and holds the worker once `control`
  // shows `text`, until Release.
  void StartHeld(int button, int control, const char* text) {
    trigger_.emplace(Model(), control, text, [this] { hold_.Wait(); });
    window_->Click(button);
    ASSERT_TRUE(hold_.WaitHeld());
  }
  void Release() {
    hold_.Release();
    ASSERT_TRUE(window_->WaitIdle());
    trigger_.reset();
  }
  std::vector<std::string> Sounds() const {
    std::vector<std::string> sounds;
    for (const auto& prompt : prompter_.prompts()) {
      if (prompt.kind == ui::ScriptedPrompter::Kind::Sound) sounds.push_back(prompt.path);
    }
    return sounds;
  }

  StartupProducts products_;
  std::unique_ptr<WindowDriver> window_;
  testing::WorkerHold hold_;
  std::optional<testing::TextTrigger> trigger_;
};

TEST_F(MainWindowTest, ShowsEveryControlWithItsTextAndState) {
  struct Expected {
    int id;
    ui::ControlKind kind;
    const char* text;
    bool enabled;
    bool visible;
  };
  using K = ui::ControlKind;
  const Expected expected[] = {
      {IDC_OPEN, K::IconButton, "Open (Ctrl+O)", true, true},
      {IDC_SAVE, K::IconButton, "Save (Ctrl+S)", false, true},
      {IDC_AUTO, K::IconButton, "Auto (F9)", true, true},
      {IDC_ERASE, K::IconButton, "Erase (F4)", true, true},
      {IDC_BURN, K::IconButton, "Burn (F6)", true, true},
      {IDC_VERIFY, K::IconButton, "Verify (F8)", true, true},
      {IDC_READ, K::IconButton, "Read (F7)", true, true},
      {IDC_EMPTY_CHECK, K::IconButton, "Empty (F3)", true, true},
      {IDC_DETECT, K::IconButton, "Detect (F5)", true, true},
      {IDC_MODLOG, K::IconButton, "Modif. log", true, true},
      {IDC_CHIP_TYPE, K::ComboBox, "25X16", true, true},
      {IDC_CHIP_CAPACITY, K::StaticText, "2Mbytes", true, true},
      {IDC_EDIT_MODE, K::IconButton, "edit mode", true, true},
      {IDC_CHIP_NAME, K::StaticText, "W25X16  EF 30 15", true, true},
      {IDC_FILE_NAME, K::StaticText, "Null", true, true},
      {IDC_SUM_CODE, K::StaticText, "0000000000", true, true},
      {IDC_FILE_SIZE, K::StaticText, "0", true, true},
      {IDC_PICTURE, K::IconButton, "", false, true},
      {IDC_HEX_GRID, K::Grid, "", true, true},
      {IDC_HEX_SCROLL, K::ScrollBar, "", true, true},
      {IDC_CELL_EDITOR, K::Edit, "", true, false},
      {IDC_PATH, K::Edit, "Can drag and drop documents ...", true, true},
      {IDC_PROGRESS, K::ProgressBar, "", true, false},
  };
  for (const Expected& e : expected) {
    const auto control = Model().control(e.id);
    ASSERT_TRUE(control) << e.id;
    EXPECT_EQ(control->kind, e.kind) << e.id;
    EXPECT_EQ(control->text, e.text) << e.id;
    EXPECT_EQ(control->enabled, e.enabled) << e.id;
    EXPECT_EQ(control->visible, e.visible) << e.id;
  }
  EXPECT_EQ(Model().window().caption, "QARM_Brevix Flash Programmer");
  EXPECT_EQ(Model().window().iconId, IDR_MAINFRAME);
  EXPECT_EQ(Model().window().font.face, "宋体");
  EXPECT_EQ(Model().control(IDC_CELL_EDITOR)->textLimit, 2);
  EXPECT_EQ(Model().control(IDC_CHIP_TYPE)->items,
            (std::vector<std::string>{"25X10", "25X20", "25X40", "25X80", "25X16", "25X32", "25X64", "25X128",
                                      "25X256", "25X512", "25X01G"}));
  EXPECT_EQ(Model().currentItem(IDC_CHIP_TYPE), 4);
  // The progress bar lies over the status line.
  EXPECT_EQ(Model().rect(IDC_PROGRESS), Model().rect(IDC_STATUS));
}

TEST_F(MainWindowTest, LabelsSitBesideTheirFields) {
  std::multiset<std::string> labels;
  for (const ui::Control& c : Model().controls()) {
    if (c.id == ui::kStaticId) labels.insert(c.text);
  }
  EXPECT_EQ(labels, (std::multiset<std::string>{"type:", "capa：", "FName:", "FName:", "SCode:", "FCapa:"}));
}

TEST_F(MainWindowTest, ButtonsCarryIconsTooltipsAndSounds) {
  struct Decoration {
    int id;
    int icon;
    const char* tooltip;
    bool hoverSound;
  };
  const Decoration decorations[] = {
      {IDC_AUTO, 134, "F9:Auto erase-burn-verify", true}, {IDC_ERASE, 137, "F4:Erase chip", true},
      {IDC_BURN, 138, "F6:Burn date", true},             {IDC_READ, 148, "F7:Read date", true},
      {IDC_VERIFY, 150, "F8:Verify", true},              {IDC_DETECT, 145, "F5:Detect", true},
      {IDC_EMPTY_CHECK, 161, "F3:Empty check", true},    {IDC_OPEN, 212, "CTRL+O:Open file", true},
      {IDC_SAVE, 213, "CTRL+S:Save file", true},         {IDC_MODLOG, 146, "look modification log", true},
      {IDC_EDIT_MODE, 140, "change file mode", false},
  };
  for (const Decoration& d : decorations) {
    const auto control = Model().control(d.id);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->look.iconOut, d.icon) << d.id;
    EXPECT_EQ(control->tooltip, d.tooltip) << d.id;
    EXPECT_EQ(control->clickSound, "sound/mouthsound.wav") << d.id;
    EXPECT_EQ(control->hoverSound, d.hoverSound ? "sound/mouthsound.wav" : "") << d.id;
    EXPECT_EQ(control->look.shaded, d.hoverSound) << d.id;
    EXPECT_TRUE(ui::imageSource(d.icon)) << d.icon;
  }
  const auto editMode = Model().control(IDC_EDIT_MODE);
  EXPECT_TRUE(editMode->look.checkStyle);
  EXPECT_FALSE(editMode->checked);
  const auto picture = Model().control(IDC_PICTURE);
  EXPECT_EQ(picture->look.picture, IDB_PICTURE);
  EXPECT_EQ(picture->look.pictureTransparent, ui::rgb(236, 233, 216));
  EXPECT_TRUE(ui::imageSource(IDB_PICTURE));
  EXPECT_TRUE(ui::imageSource(IDR_MAINFRAME));
}

TEST_F(MainWindowTest, MenuItemsWithTheirStateAndBitmaps) {
  struct Item {
    int id;
    const char* text;
    bool choosable;
    int bitmapUnchecked;
    int bitmapChecked;
  };
  const Item items[] = {
      {IDC_OPEN, "Open(&O)", true, 185, 185},
      {IDC_SAVE, "Save(&S)", false, 195, 195},
      {ID_SAVE_AS, "Save as...(&A)", false, 187, 187},
      {ID_EDIT_MODE, "Edit mode(&E)", false, 188, 189},
      {ID_EXIT, "Exit(&X)", true, 179, 179},
      {IDC_AUTO, "Auto(&A)", true, 173, 173},
      {IDC_ERASE, "Erase(&E)", true, 175, 175},
      {IDC_BURN, "Burn(&W)", true, 177, 177},
      {IDC_VERIFY, "Verify(&V)", true, 172, 172},
      {IDC_EMPTY_CHECK, "Empty check(&C)", true, 178, 178},
      {IDC_READ, "Read(&R)", true, 186, 186},
      {ID_ADDRESS_LOCATION, "Address location(&P)", false, 198, 198},
      {ID_LOOK_DATA, "Look data(&D)", true, 184, 184},  // a chip was found
      {ID_FIND_DATA, "Find data(&L)", false, 217, 217},
      {ID_FILL_FILE, "Fill file(&F)", false, 181, 181},
      {IDC_DETECT, "Detect chip(&T)", true, 176, 176},
      {ID_SERIAL_NUMBER, "Product serial No.(&F)", true, 215, 215},
      {ID_NOTIFY_SOUND, "Notifysound", true, 0, 0},
      {ID_NOTEBOOK, "Notebook(&N)", true, 183, 183},
      {ID_ABOUT, "About us(&A)", true, 171, 171},
  };
  for (const Item& expected : items) {
    const auto item = Model().menuItem(expected.id);
    ASSERT_TRUE(item) << expected.id;
    EXPECT_EQ(item->text, expected.text);
    EXPECT_EQ(item->choosable(), expected.choosable) << expected.text;
    EXPECT_EQ(item->bitmapUnchecked, expected.bitmapUnchecked) << expected.text;
    EXPECT_EQ(item->bitmapChecked, expected.bitmapChecked) << expected.text;
    if (expected.bitmapUnchecked != 0) {
      EXPECT_TRUE(ui::imageSource(expected.bitmapUnchecked)) << expected.text;
    }
  }
  EXPECT_TRUE(Model().isMenuItemChecked(ID_NOTIFY_SOUND));
  std::vector<std::string> popups;
  for (const auto& popup : Model().menu().popups) popups.push_back(popup.text);
  EXPECT_EQ(popups, (std::vector<std::string>{"File", "Burn", "AddrOp", "FirmOp", "Set", "Help"}));
  const auto system = Model().menu().systemItems;
  ASSERT_EQ(system.size(), 2u);
  EXPECT_TRUE(system[0].separator);
  EXPECT_EQ(system[1].id, IDM_ABOUTBOX);
  EXPECT_EQ(system[1].text, "关于 QARM_Brevix(&A)...");
}

TEST_F(MainWindowTest, ProgressBarStartsHiddenGreenOnBlack) {
  const auto bar = Model().control(IDC_PROGRESS);
  EXPECT_FALSE(bar->visible);
  EXPECT_EQ(bar->range.min, 0);
  EXPECT_EQ(bar->range.max, 100);
  EXPECT_EQ(bar->range.position, 0);
  EXPECT_EQ(bar->barColor, ui::rgb(0, 255, 0));
  EXPECT_EQ(bar->textColor, ui::rgb(0, 0, 0));
  // A burn part-way: the bar shows over the status line, with its text.
  PrepareChipAndImage();
  StartHeld(IDC_BURN, IDC_PROGRESS, "burned27%");
  const auto during = Model().control(IDC_PROGRESS);
  Release();
  EXPECT_TRUE(during->visible);
  EXPECT_EQ(during->range.position, 27);
  EXPECT_EQ(during->text, "burned27%");
  EXPECT_FALSE(Model().isVisibleControl(IDC_PROGRESS));
}

TEST_F(MainWindowTest, ChangingTheChipTypeShowsItsCapacity) {
  const char* const capacities[] = {"128Kbytes", "256Kbytes", "512Kbytes", "1Mbytes",  "2Mbytes",  "4Mbytes",
                                    "8Mbytes",   "16Mbytes",  "32Mbytes",  "64Mbytes", "128Mbytes"};
  for (int index = 0; index < 11; ++index) {
    Model().setCurrentItem(IDC_CHIP_TYPE, index);
    platform::postMessage(Dialog().Handle(), ui::UI_SELECTION_CHANGE, IDC_CHIP_TYPE, index);
    window_->Pump();
    EXPECT_EQ(Model().text(IDC_CHIP_CAPACITY), capacities[index]);
  }
}

// A chip that cannot tell its size (an id the table lacks, no SFDP) is read
// as large as the type the user picks.
class PickedSizeTest : public MainWindowTest {
 protected:
  void SetUp() override {
    sim_.set(test::SimSetting::jedec, "123415").set(test::SimSetting::sfdp, "off");
    MainWindowTest::SetUp();
  }
};

TEST_F(PickedSizeTest, TheTypePickedIsTheSizeTheChipIsReadAt) {
  ASSERT_EQ(Model().text(IDC_CHIP_CAPACITY), "unknown");
  const char* const sizes[] = {"128.00KB", "256.00KB", "512.00KB", "1024.00KB", "2048.00KB"};
  for (int index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    Model().setCurrentItem(IDC_CHIP_TYPE, index);
    platform::postMessage(Dialog().Handle(), ui::UI_SELECTION_CHANGE, IDC_CHIP_TYPE, index);
    // The last read is unsaved chip data: the read asks, and No drops it.
    if (index > 0) prompter_.answerBox(ui::IDNO);
    window_->Click(IDC_READ);
    ASSERT_TRUE(window_->WaitIdle());
    EXPECT_EQ(Model().text(IDC_STATUS), "read success！");
    EXPECT_EQ(Model().text(IDC_FILE_SIZE), sizes[index]);
  }
}

// --- hot keys ----------------------------------------------------------------

struct HotKeyCase {
  const char* name;
  unsigned key;
  unsigned modifiers = 0;
  int disabledButton = 0;  // 0: none
  bool swallowed = false;
  bool reportsChip = false;  // the F5 detection's box appears
};

class HotKeyTest : public MainWindowTest, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(HotKeyTest, ClicksOnlyEnabledButtons) {
  const HotKeyCase& c = GetParam();
  if (c.disabledButton != 0) Dialog().DisableCommand(c.disabledButton);
  const std::string statusBefore = Model().text(IDC_STATUS);
  EXPECT_EQ(window_->Key(c.key, c.modifiers), c.swallowed);
  ASSERT_TRUE(window_->WaitIdle());
  const auto boxes = Boxes();
  if (c.reportsChip) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "chip info");
  } else {
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Model().text(IDC_STATUS), statusBefore);  // no command ran
  }
  EXPECT_FALSE(Dialog().Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HotKeyTest,
    ::testing::Values(
        HotKeyCase{.name = "f5_detects", .key = ui::KEY_F5, .swallowed = true, .reportsChip = true},
        HotKeyCase{.name = "f5_with_detect_disabled", .key = ui::KEY_F5, .disabledButton = IDC_DETECT,
                   .swallowed = true},
        HotKeyCase{.name = "ctrl_s_with_save_disabled", .key = ui::keyLetter('S'), .modifiers = ui::MOD_CONTROL,
                   .swallowed = true},
        HotKeyCase{.name = "f6_with_burn_disabled", .key = ui::KEY_F6, .disabledButton = IDC_BURN, .swallowed = true},
        HotKeyCase{.name = "f9_with_auto_disabled", .key = ui::KEY_F9, .disabledButton = IDC_AUTO, .swallowed = true},
        HotKeyCase{.name = "f3_with_empty_disabled", .key = ui::KEY_F3, .disabledButton = IDC_EMPTY_CHECK,
                   .swallowed = true},
        HotKeyCase{.name = "ctrl_o_with_open_disabled", .key = ui::keyLetter('O'), .modifiers = ui::MOD_CONTROL,
                   .disabledButton = IDC_OPEN, .swallowed = true},
        HotKeyCase{.name = "escape_is_swallowed", .key = ui::KEY_ESCAPE, .swallowed = true},
        HotKeyCase{.name = "s_without_ctrl_goes_on", .key = ui::keyLetter('S')},
        HotKeyCase{.name = "o_without_ctrl_goes_on", .key = ui::keyLetter('O')},
        HotKeyCase{.name = "alt_f4_is_the_systems", .key = ui::KEY_F4, .modifiers = ui::MOD_ALT},
        HotKeyCase{.name = "other_keys_go_on", .key = ui::keyLetter('A')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, DisableCommandGraysTheMenuItemToo) {
  Dialog().DisableCommand(IDC_DETECT);
  EXPECT_FALSE(Model().isEnabled(IDC_DETECT));
  EXPECT_FALSE(Model().isMenuItemChoosable(IDC_DETECT));
  Dialog().EnableCommand(IDC_DETECT);
  EXPECT_TRUE(Model().isEnabled(IDC_DETECT));
  EXPECT_TRUE(Model().isMenuItemChoosable(IDC_DETECT));
}

TEST_F(MainWindowTest, EnabledHotKeyRunsTheButtonsCommand) {
  // With no image open, a burn stops at once and says so.
  EXPECT_TRUE(window_->Key(ui::KEY_F6));
  ASSERT_TRUE(window_->WaitIdle());
  EXPECT_EQ(Model().text(IDC_STATUS), "file not opened...");
}

TEST_F(MainWindowTest, BurnRequestIsIgnoredWhileBurning) {
  PrepareChipAndImage();
  StartHeld(IDC_BURN, IDC_PROGRESS, "burned27%");
  const std::string before = Model().text(IDC_STATUS);
  window_->Click(IDC_BURN);
  EXPECT_TRUE(window_->Key(ui::KEY_F6));
  window_->Pump();
  EXPECT_EQ(Model().text(IDC_STATUS), before);
  Release();
  // One burn ran, and finished.
  EXPECT_EQ(Model().text(IDC_STATUS), "burn success...");
  EXPECT_EQ(Sounds(), std::vector<std::string>{"sound/finishsound.wav"});
  EXPECT_EQ(Beeps(), 2);
}

// --- closing -----------------------------------------------------------------

struct BusyCase {
  const char* name;
  int button;
  int control;          // where the text to hold at appears
  const char* text;     // the transfer runs when this shows
  bool erased = false;  // on an erased chip (the empty check stops at the first used block)
};

class CloseWhileBusyTest : public MainWindowTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(CloseWhileBusyTest, CloseAndExitAreIgnoredUntilTheTransferEnds) {
  const BusyCase& c = GetParam();
  PrepareChipAndImage();
  if (c.erased) WriteFile("chip.bin", Bytes(k2M, 0xFF));
  StartHeld(c.button, c.control, c.text);
  window_->Close();
  EXPECT_FALSE(Dialog().Ended());
  window_->Click(ID_EXIT);
  EXPECT_FALSE(Dialog().Ended());
  Release();
  // The window still works: the worker still answers.
  prompter_.clear();
  EXPECT_TRUE(window_->Key(ui::KEY_F5));
  ASSERT_TRUE(window_->WaitIdle());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "chip info");

  if (Model().isEnabled(IDC_SAVE)) prompter_.answerBox(ui::IDNO);  // the chip read's data is not kept
  window_->Close();
  EXPECT_TRUE(Dialog().Ended());
  EXPECT_EQ(products_.deviceLibrary, nullptr);  // released by the shutdown
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, CloseWhileBusyTest,
    ::testing::Values(
        BusyCase{.name = "erasing", .button = IDC_ERASE, .control = IDC_STATUS, .text = "erasing..."},
        BusyCase{.name = "burning", .button = IDC_BURN, .control = IDC_PROGRESS, .text = "burned27%"},
        BusyCase{.name = "verifying", .button = IDC_VERIFY, .control = IDC_PROGRESS, .text = "verified27%"},
        BusyCase{.name = "reading", .button = IDC_READ, .control = IDC_PROGRESS, .text = "read27%"},
        BusyCase{.name = "blank_checking", .button = IDC_EMPTY_CHECK, .control = IDC_PROGRESS, .text = "empty27%",
                 .erased = true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, EscapeNeverClosesButExitDoes) {
  EXPECT_TRUE(window_->Key(ui::KEY_ESCAPE));
  window_->Pump();
  EXPECT_FALSE(Dialog().Ended());
  window_->Click(ui::IDCANCEL);  // what a dialog makes of an unhandled Esc
  EXPECT_FALSE(Dialog().Ended());
  window_->Click(ID_EXIT);
  EXPECT_TRUE(Dialog().Ended());
  EXPECT_EQ(Dialog().EndCode(), ui::IDOK);
  EXPECT_EQ(products_.deviceLibrary, nullptr);
}

// --- binding the device functions ------------------------------------------

class DeviceBindingTest : public AppTest {};

TEST_F(DeviceBindingTest, MissingFunctionEndsTheWindowWithAClearMessage) {
  StartupProducts products = LoadDeviceLibrary();
  const SymbolLookup real = products.deviceSymbols;
  products.deviceSymbols = [real](const char* name) -> void* {
    const std::string wanted = name;
    return wanted == "XB90T4Program" || wanted == "XB90T4SetBP1" ? nullptr : real(name);
  };
  WindowDriver window(products);
  EXPECT_FALSE(window.Create());
  EXPECT_TRUE(window.Dialog().Ended());
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "libostrave.so 缺少函数：XB90T4Program, XB90T4SetBP1   ");
  EXPECT_EQ(boxes[0].caption, "错误");
  EXPECT_EQ(boxes[0].style, ui::MB_OK | ui::MB_ICONSTOP);
  EXPECT_EQ(products.deviceLibrary, nullptr);
}

}  // namespace
}  // namespace brevix::app
