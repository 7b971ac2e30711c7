// The hex view inside the real main window, driven by the messages its
// view sends: an image opened, scrolled, edited, committed with Enter and
// saved.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "app/hexview/hex_view.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/app/window_shows.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::ShownEditMode;
using testing::ShownTopRow;
using testing::WindowDriver;

// Works through the real dialog: input is put into the model as a control would do it, then sent
// as a message, so the dialog's routing is tested along with the view.
class HexWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    InsertChip(2097152);
    products_ = LoadDeviceLibrary();
    window_ = std::make_unique<WindowDriver>(products_);
    ASSERT_TRUE(window_->Create());
    // Start-up work has to finish before a test acts, or its late messages could mix with those of
    // the test.
    ASSERT_TRUE(window_->WaitIdle());
    prompter_.clear();
  }
  void TearDown() override {
    // The window is destroyed first, while the products it was given and the base class's
    // surroundings still exist.
    window_.reset();
    AppTest::TearDown();
  }
  ui::WindowModel& Model() { return window_->Model(); }
  CProgrammerDlg& Dialog() { return window_->Dialog(); }

  void OpenImage(const std::vector<std::uint8_t>& bytes) {
    WriteFile("image.bin", bytes);
    ASSERT_EQ(Dialog().OpenImage(Path("image.bin"), true), 1);
  }

  void Post(std::uint32_t message, int id, platform::LPARAM lParam) {
    // postMessage only queues; the pump that follows has the message handled before Post returns,
    // so tests can check the result on the next line.
    platform::postMessage(Dialog().Handle(), message, static_cast<platform::WPARAM>(id), lParam);
    window_->Pump();
  }

  // What the check box does when clicked: it toggles, then commands.
  void ClickEditMode() {
    Model().setChecked(IDC_EDIT_MODE, !Model().isChecked(IDC_EDIT_MODE));
    window_->Click(IDC_EDIT_MODE);
  }

  void ClickCell(int row, int col, int x = 4) {
    // Sets the state the grid would have at the release of the button, then reports the click with
    // its row, column and position packed into one value.
    Model().setFocusCell(IDC_HEX_GRID, row, col);
    Model().setFocus(IDC_HEX_GRID);
    Post(ui::UI_CELL_CLICK, IDC_HEX_GRID, ui::packCellClick(row, col, x, 5));
  }

  // Takes the editor's whole text after the key press, not the key. It applies no length limit or
  // capitals, so the caller must pass what a real editor could hold.
  void Type(const std::string& text, int caret) {
    Model().userEdit(IDC_CELL_EDITOR, text, ui::Selection{caret, caret});
    Post(ui::UI_EDIT_CHANGE, IDC_CELL_EDITOR, ui::packSelection(caret, caret));
  }

  std::vector<std::uint8_t> FileBytes(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    // A file that cannot be opened gives an empty vector, which then fails the comparison in the
    // test.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  std::string Text(int row, int col) { return Model().cellText(IDC_HEX_GRID, row, col); }
  ui::Color Colour(int row, int col) { return Model().grid(IDC_HEX_GRID)->textColorOf(row, col); }

  StartupProducts products_;
  std::unique_ptr<WindowDriver> window_;
};

TEST_F(HexWindowTest, EditTypedBytesTurnRedAndBlackAfterTheSave) {
  std::vector<std::uint8_t> bytes(1000, 0x11);
  OpenImage(bytes);
  EXPECT_EQ(Text(1, 1), "11");
  EXPECT_EQ(Colour(1, 1), ui::rgb(0, 0, 0));
  ClickEditMode();
  ASSERT_EQ(ShownEditMode(Model()), true);
  EXPECT_TRUE(Model().isMenuItemChoosable(ID_FILL_FILE));

  ClickCell(1, 2);
  ASSERT_TRUE(Model().isVisibleControl(IDC_CELL_EDITOR));
  Type("A1", 1);
  Type("AB", 2);
  EXPECT_EQ(Text(1, 2), "AB");
  EXPECT_EQ(Colour(1, 2), ui::rgb(255, 0, 0));
  EXPECT_TRUE(Model().isEnabled(IDC_SAVE));
  EXPECT_EQ(Model().text(IDC_SUM_CODE), "0000004302");  // 999 x 0x11 + 0xAB

  // Enter commits what the editor holds before its change is handled.
  Model().userEdit(IDC_CELL_EDITOR, "CD", ui::Selection{2, 2});
  EXPECT_TRUE(window_->Key(ui::KEY_ENTER));
  EXPECT_EQ(Text(1, 3), "CD");
  EXPECT_FALSE(Model().isVisibleControl(IDC_CELL_EDITOR));
  EXPECT_EQ(Model().text(IDC_STATUS), "date changed");

  window_->Click(IDC_SAVE);
  std::vector<std::uint8_t> saved = bytes;
  saved[1] = 0xAB;
  saved[2] = 0xCD;
  EXPECT_EQ(FileBytes("image.bin"), saved);
  EXPECT_EQ(Colour(1, 2), ui::rgb(0, 0, 0));
  EXPECT_EQ(Colour(1, 3), ui::rgb(0, 0, 0));
  EXPECT_FALSE(Model().isEnabled(IDC_SAVE));
}

struct GreyCellCase {
  const char* name;
  int row;  // a grey cell past the end of a 32-byte image
  bool save;  // Save (Ctrl+S) rather than Enter
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const GreyCellCase& c, std::ostream* os) { *os << c.name; }

class GreyCellTest : public HexWindowTest, public ::testing::WithParamInterface<GreyCellCase> {};

// Enter and Save commit the editor; over a grey cell nobody typed on there
// is nothing to commit, and the file keeps its length.
TEST_P(GreyCellTest, EnterAndSaveInventNoBytes) {
  std::vector<std::uint8_t> bytes(32, 0x11);
  OpenImage(bytes);
  ClickEditMode();
  ClickCell(1, 1);
  Type("2", 1);
  Type("22", 2);
  ClickCell(GetParam().row, 1);
  ASSERT_TRUE(Model().isVisibleControl(IDC_CELL_EDITOR));
  if (GetParam().save) {
    EXPECT_TRUE(window_->Key(ui::keyLetter('S'), ui::MOD_CONTROL));
  } else {
    EXPECT_TRUE(window_->Key(ui::KEY_ENTER));
    EXPECT_FALSE(Model().isVisibleControl(IDC_CELL_EDITOR));
    window_->Click(IDC_SAVE);
  }
  // Nothing was added: the cell after the last byte is still grey.
  EXPECT_EQ(Colour(3, 1), kMarkBeyondColor);
  bytes[0] = 0x22;
  EXPECT_EQ(FileBytes("image.bin"), bytes);
  std::ifstream log(Path("log.txt"), std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(log), {});
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  EXPECT_NE(text.find("11 --> 22"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cells, GreyCellTest,
                         ::testing::Values(GreyCellCase{"next_byte_enter", 3, false},
                                           GreyCellCase{"next_byte_save", 3, true},
                                           GreyCellCase{"far_byte_enter", 10, false},
                                           GreyCellCase{"far_byte_save", 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Typing on a grey cell still extends the image, gap first.
TEST_F(HexWindowTest, TypingOnAGreyCellStillAppends) {
  OpenImage(std::vector<std::uint8_t>(32, 0x11));
  ClickEditMode();
  ClickCell(3, 3);
  Type("FF", 1);
  // 32 bytes of 0x11, then 0xFF up to and with the byte typed on: 35 bytes.
  const auto appended = [this] {
    EXPECT_EQ(Model().text(IDC_SUM_CODE), "000000051D");
    for (int col = 1; col <= 3; ++col) {
      EXPECT_EQ(Text(3, col), "FF") << col;
      EXPECT_EQ(Colour(3, col), kMarkChangedColor) << col;
    }
    EXPECT_EQ(Colour(3, 4), kMarkBeyondColor);
  };
  appended();
  EXPECT_TRUE(window_->Key(ui::KEY_ENTER));
  appended();
}

// Each digit key is typed into the editor as the key arrives, before the
// next one is looked at, so keys that come faster than any edit-change
// message (a paste tool, a barcode scanner) are all written, in order.
TEST_F(HexWindowTest, DigitKeysAreTypedOneAfterAnotherHoweverFast) {
  OpenImage(std::vector<std::uint8_t>(64, 0x00));
  ClickEditMode();
  ClickCell(1, 1);
  for (unsigned key : {ui::KEY_0 + 7, ui::keyLetter('A'), ui::KEY_0 + 5}) EXPECT_TRUE(window_->Key(key));
  EXPECT_EQ(Text(1, 1), "7A");
  EXPECT_EQ(Text(1, 2), "50");
  EXPECT_EQ(Model().text(IDC_CELL_EDITOR), "50");
  EXPECT_EQ(Model().selection(IDC_CELL_EDITOR), (ui::Selection{1, 2}));
  EXPECT_EQ(Model().text(IDC_SUM_CODE), "00000000CA");  // 0x7A + 0x50
  // A held key repeats; Shift types capitals as well.
  EXPECT_TRUE(window_->Key(ui::keyLetter('B'), ui::MOD_SHIFT));
  EXPECT_TRUE(window_->Key(ui::KEY_0 + 3, ui::KEY_REPEAT_BIT));
  EXPECT_EQ(Text(1, 2), "5B");
  EXPECT_EQ(Text(1, 3), "30");
  EXPECT_TRUE(prompter_.boxes().empty());
  // Ctrl and Alt make shortcuts, not digits.
  EXPECT_FALSE(window_->Key(ui::keyLetter('C'), ui::MOD_CONTROL));
  EXPECT_FALSE(window_->Key(ui::keyLetter('D'), ui::MOD_ALT));
  EXPECT_EQ(Model().text(IDC_CELL_EDITOR), "30");
  // A letter beyond F is refused as when typed into the editor itself.
  EXPECT_TRUE(window_->Key(ui::keyLetter('G')));
  ASSERT_EQ(prompter_.boxes().size(), 1u);
  EXPECT_EQ(prompter_.boxes()[0].text, "Only 0~F character can be input！   ");
  EXPECT_EQ(Model().text(IDC_CELL_EDITOR), "30");
  EXPECT_EQ(Text(1, 3), "30");
  // Enter right after a digit ends the edit with that digit in.
  EXPECT_TRUE(window_->Key(ui::KEY_0 + 9));
  EXPECT_TRUE(window_->Key(ui::keyLetter('E')));
  EXPECT_TRUE(window_->Key(ui::KEY_ENTER));
  EXPECT_EQ(Text(1, 3), "39");
  EXPECT_EQ(Text(1, 4), "E0");
  EXPECT_FALSE(Model().isVisibleControl(IDC_CELL_EDITOR));
  // Without the editor the keys are not the view's.
  EXPECT_FALSE(window_->Key(ui::KEY_0 + 1));
  ClickEditMode();
  ClickCell(2, 1);
  EXPECT_FALSE(window_->Key(ui::KEY_0 + 1));
  EXPECT_EQ(Text(2, 1), "00");
}

TEST_F(HexWindowTest, BarAndWheelMessagesScrollTheView) {
  std::vector<std::uint8_t> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / 16);
  OpenImage(bytes);
  EXPECT_TRUE(Model().isEnabled(IDC_HEX_SCROLL));
  EXPECT_EQ(Model().range(IDC_HEX_SCROLL)->max, 42);
  Post(ui::UI_SCROLL, IDC_HEX_SCROLL, ui::packScroll(ui::SCROLL_LINE_DOWN, 0));
  EXPECT_EQ(ShownTopRow(Model()), 1u);
  Post(ui::UI_SCROLL, IDC_HEX_SCROLL, ui::packScroll(ui::SCROLL_THUMB_TRACK, 30));
  EXPECT_EQ(ShownTopRow(Model()), 30u);
  EXPECT_EQ(Text(1, 1), "1E");
  Post(ui::UI_WHEEL, IDC_HEX_GRID, -120);  // the bar has the focus now
  EXPECT_EQ(ShownTopRow(Model()), 31u);
  EXPECT_EQ(Model().range(IDC_HEX_SCROLL)->position, 31);
}

TEST_F(HexWindowTest, EditModeFromTheMenuWithoutImageBeeps) {
  window_->Click(ID_EDIT_MODE);
  EXPECT_EQ(Model().text(IDC_STATUS), "file not opened，no edit mode switch！");
  EXPECT_EQ(Beeps(), 1);
  window_->Click(IDC_EDIT_MODE);
  EXPECT_EQ(Model().text(IDC_STATUS), "File not open, no edit mode switch ！");
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(ShownEditMode(Model()), false);
}

TEST_F(HexWindowTest, MenuItemSwitchesTheModeAndTheCheckBoxFollows) {
  OpenImage(std::vector<std::uint8_t>(64, 0));
  window_->Click(ID_EDIT_MODE);
  EXPECT_EQ(ShownEditMode(Model()), true);
  EXPECT_EQ(Model().control(IDC_EDIT_MODE)->look.iconOut, IDI_EDIT_MODE_ON);
  window_->Click(ID_EDIT_MODE);
  EXPECT_EQ(ShownEditMode(Model()), false);
  EXPECT_EQ(Model().control(IDC_EDIT_MODE)->look.iconOut, IDI_EDIT_MODE);
}

TEST_F(HexWindowTest, OpeningAnotherImageEndsTheEditWithoutWriting) {
  OpenImage(std::vector<std::uint8_t>(64, 0x22));
  ClickEditMode();
  ClickCell(2, 2);
  Model().userEdit(IDC_CELL_EDITOR, "77", ui::Selection{2, 2});
  OpenImage(std::vector<std::uint8_t>(64, 0x33));
  EXPECT_FALSE(Model().isVisibleControl(IDC_CELL_EDITOR));
  EXPECT_EQ(Text(2, 2), "33");
  // No edit is pending: Enter commits nothing and there is nothing to save.
  EXPECT_TRUE(window_->Key(ui::KEY_ENTER));
  EXPECT_EQ(Text(2, 2), "33");
  EXPECT_FALSE(Model().isEnabled(IDC_SAVE));
  EXPECT_EQ(FileBytes("image.bin"), std::vector<std::uint8_t>(64, 0x33));
}

}  // namespace
}  // namespace brevix::app
