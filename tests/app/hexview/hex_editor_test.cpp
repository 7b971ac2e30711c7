// Editing in the hex view: the edit mode switch, the in-place editor, the
// digits typed into it and what reaches the working copy.
#include "tests/app/hexview/hex_view_fixture.h"

namespace brevix::app {
namespace {

using testing::Filled;
using testing::HexViewTest;

// Text colours the tests look for: red on a byte that differs from the loaded image, grey on a
// cell past its end.
const ui::Color kRed = ui::rgb(255, 0, 0);
const ui::Color kGrey = ui::rgb(204, 204, 204);

// Adds the bytes up in 64 bits, as an independent check on files_.ByteSum(), which has to stay
// right through overwrites and appends.
std::uint64_t SumOf(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return sum;
}

class HexEditorTest : public HexViewTest {
 protected:
  // A failed ASSERT_TRUE in here returns from this helper alone; the test that called it still
  // runs on.
  void OpenInEditMode(const std::vector<std::uint8_t>& bytes) {
    Open(bytes);
    EditMode();
    ASSERT_TRUE(view_.EditMode());
  }
};

// The button's path and the direct call refuse with different texts, and only the second beeps.
// Each refusal adds one status, so the counts 1 and 2 also show that neither path reports twice.
TEST_F(HexEditorTest, SwitchWithoutImageIsRefusedFromButtonAndMenu) {
  EditMode();
  EXPECT_FALSE(view_.EditMode());
  EXPECT_FALSE(model_.isChecked(IDC_EDIT_MODE));
  ASSERT_EQ(host_.statuses.size(), 1u);
  EXPECT_EQ(host_.statuses[0].text, "File not open, no edit mode switch ！");
  EXPECT_TRUE(host_.statuses[0].error);
  EXPECT_FALSE(host_.statuses[0].beep);

  view_.OnEditModeSwitch(true);
  EXPECT_FALSE(view_.EditMode());
  ASSERT_EQ(host_.statuses.size(), 2u);
  EXPECT_EQ(host_.statuses[1].text, "file not opened，no edit mode switch！");
  EXPECT_TRUE(host_.statuses[1].error);
  EXPECT_TRUE(host_.statuses[1].beep);
}

// The mode shows in several places that must change together: button, icon (141 on, 140 off), menu
// mark, the fill command and the grid's focus mark. Switching off has to undo each of them and
// give the grid the keyboard focus.
TEST_F(HexEditorTest, SwitchOnAndOffSetsIconMenuFocusMarkAndStatus) {
  Open(Filled(64, 0x11));
  EditMode();
  EXPECT_TRUE(view_.EditMode());
  EXPECT_TRUE(model_.isChecked(IDC_EDIT_MODE));
  EXPECT_EQ(model_.control(IDC_EDIT_MODE)->look.iconOut, 141);
  EXPECT_TRUE(model_.isMenuItemChecked(ID_EDIT_MODE));
  EXPECT_TRUE(host_.menuEnabled[ID_FILL_FILE]);
  EXPECT_FALSE(model_.grid(IDC_HEX_GRID)->showFocusMark);
  EXPECT_EQ(host_.LastStatus(), "edit mode selected...");
  EXPECT_FALSE(EditorShown());  // no byte chosen yet

  EditMode();
  EXPECT_FALSE(view_.EditMode());
  EXPECT_FALSE(model_.isChecked(IDC_EDIT_MODE));
  EXPECT_EQ(model_.control(IDC_EDIT_MODE)->look.iconOut, 140);
  EXPECT_FALSE(model_.isMenuItemChecked(ID_EDIT_MODE));
  EXPECT_FALSE(host_.menuEnabled[ID_FILL_FILE]);
  EXPECT_TRUE(model_.grid(IDC_HEX_GRID)->showFocusMark);
  EXPECT_EQ(model_.focus(), IDC_HEX_GRID);
  EXPECT_EQ(host_.LastStatus(), "scan mode selected , no editing ...");
}

// The refusal is silent here, unlike the one without an image: no status is added, and the button
// must not stay checked.
TEST_F(HexEditorTest, SwitchIsIgnoredWhileBurning) {
  Open(Filled(64, 0x11));
  host_.burning = true;
  EditMode();
  EXPECT_FALSE(view_.EditMode());
  EXPECT_FALSE(model_.isChecked(IDC_EDIT_MODE));
  EXPECT_TRUE(host_.statuses.empty());
}

// A click in scan mode still sets the focus cell, and the switch then uses it to place the editor
// with the first digit selected. The status stays on the mode text rather than "editing...", which
// a click in edit mode gives.
TEST_F(HexEditorTest, SwitchingOnOverTheFocusCellOpensTheEditorThere) {
  Open(Filled(64, 0x11));
  Click(2, 3);
  EXPECT_FALSE(EditorShown());  // scan mode
  EditMode();
  ASSERT_TRUE(EditorShown());
  EXPECT_EQ(EditorText(), "11");
  EXPECT_EQ(EditorSelection(), (ui::Selection{0, 1}));
  EXPECT_EQ(model_.focus(), IDC_CELL_EDITOR);
  // Over the cell, inside its lines: 3 pixels in, 4 narrower, 3 lower.
  const ui::Rect grid = *model_.rect(IDC_HEX_GRID);
  // The cell's rectangle is relative to the grid and the editor's to the window, so the grid's
  // origin is added before the two are compared.
  const ui::Rect cell = *model_.cellRect(IDC_HEX_GRID, 2, 3);
  EXPECT_EQ(*model_.rect(IDC_CELL_EDITOR),
            (ui::Rect{grid.x + cell.x + 3, grid.y + cell.y + 3, cell.w - 4, cell.h - 3}));
  EXPECT_EQ(host_.LastStatus(), "edit mode selected...");
}

// The third argument places the pointer within the cell: 5 falls on the first digit, 13 on the
// second. The selected digit is the one the next key replaces.
TEST_F(HexEditorTest, ClickSelectsTheDigitUnderThePointer) {
  OpenInEditMode(Filled(64, 0x11));
  Click(1, 1, 5);
  EXPECT_EQ(EditorSelection(), (ui::Selection{0, 1}));
  Click(1, 2, 13);
  EXPECT_EQ(EditorSelection(), (ui::Selection{1, 2}));
  EXPECT_EQ(host_.LastStatus(), "editing...");
}

TEST_F(HexEditorTest, ClickOpensNoEditorInScanModeOrDuringATransfer) {
  Open(Filled(64, 0x11));
  Click(1, 1);
  EXPECT_FALSE(EditorShown());
  EditMode();
  // The switch has just opened the editor over cell 1,1. It is hidden by hand so that the last
  // check sees only what the click during verifying does.
  model_.setVisibleControl(IDC_CELL_EDITOR, false);
  host_.verifying = true;
  Click(1, 2);
  EXPECT_FALSE(EditorShown());
}

// Each digit is written at once, without waiting for the pair: FF becomes 5F, then 5A. After the
// first digit the selection moves to the second; after the second the focus moves to the next
// byte. A lower-case digit is taken and shown in upper case.
TEST_F(HexEditorTest, FiveThenAOnFFWritesEachDigitAndMovesOn) {
  OpenInEditMode(Filled(32, 0xFF));
  Click(1, 1);
  Type('5');
  EXPECT_EQ(WorkingByte(0), 0x5F);
  EXPECT_EQ(EditorText(), "5F");
  EXPECT_EQ(EditorSelection(), (ui::Selection{1, 2}));
  EXPECT_EQ(Text(1, 1), "5F");
  EXPECT_EQ(TextColor(1, 1), kRed);
  EXPECT_EQ(host_.enabledCommands.count(IDC_SAVE), 1u);

  Type('a');
  EXPECT_EQ(WorkingByte(0), 0x5A);
  EXPECT_EQ(Text(1, 1), "5A");
  EXPECT_EQ(Focus(), (ui::CellPos{1, 2}));
  ASSERT_TRUE(EditorShown());
  EXPECT_EQ(EditorText(), "FF");
  EXPECT_EQ(EditorSelection(), (ui::Selection{0, 1}));
  // 31 bytes of FF and one 5A: 7905 + 90 = 7995. The sum must lose the old value of the byte as
  // well as gain the new one.
  EXPECT_EQ(files_.ByteSum(), SumOf(Filled(31, 0xFF)) + 0x5A);
  // One update of the shown size for each of the two digits written.
  EXPECT_EQ(host_.sizeShown, 2);
}

// The mark depends on the byte's present value against the loaded one, not on whether it was ever
// edited. The byte goes 11, 21, 22 and then 12, 11, and ends unmarked.
TEST_F(HexEditorTest, ByteChangedBackTurnsBlackAgain) {
  OpenInEditMode(Filled(64, 0x11));
  Click(1, 1);
  Type('2');
  Type('2');
  EXPECT_EQ(view_.CellMark(1, 1), MARK_CHANGED);
  Click(1, 1);
  Type('1');
  Type('1');
  EXPECT_EQ(WorkingByte(0), 0x11);
  EXPECT_EQ(view_.CellMark(1, 1), MARK_SAME);
  EXPECT_EQ(TextColor(1, 1), ui::rgb(0, 0, 0));
}

// The grid shows 21 rows of 16, so cell 21,16 is offset 20 * 16 + 15 = 335. Byte 336 would need a
// 22nd row, so the view scrolls by one and the focus lands in the first column of the same last
// row.
TEST_F(HexEditorTest, RunOnAtTheLastCellScrollsOneRow) {
  OpenCounting(1000);
  EditMode();
  Click(21, 16);
  Type('0');
  Type('0');
  EXPECT_EQ(WorkingByte(335), 0x00);
  EXPECT_EQ(view_.TopRow(), 1u);
  EXPECT_EQ(Focus(), (ui::CellPos{21, 1}));
  EXPECT_EQ(Text(20, 16), "00");  // the byte just written, one row up
  EXPECT_EQ(EditorText(), HexByteText(336 & 0xFF));
  EXPECT_EQ(EditorSelection(), (ui::Selection{0, 1}));
  const ui::Rect cell = *model_.cellRect(IDC_HEX_GRID, 21, 1);
  EXPECT_EQ(model_.rect(IDC_CELL_EDITOR)->x, model_.rect(IDC_HEX_GRID)->x + cell.x + 3);
}

// 336 bytes fill the 21 rows exactly. Running on past the last one shows a grey cell but appends
// nothing; the image grows only when a digit is typed there.
TEST_F(HexEditorTest, RunOnPastTheEndOfTheImageAppends) {
  OpenInEditMode(Filled(336, 0x00));
  Click(21, 16);
  Type('1');
  Type('2');
  EXPECT_EQ(view_.TopRow(), 1u);
  EXPECT_EQ(files_.WorkingLength(), 336u);
  EXPECT_EQ(view_.CellMark(21, 1), MARK_BEYOND);
  EXPECT_EQ(TextColor(21, 1), kGrey);
  EXPECT_EQ(model_.control(IDC_CELL_EDITOR)->textColor, kGrey);

  // Going back to the first byte scrolls the short image back to its top.
  EXPECT_EQ(view_.GoToAddress(0), 1);
  EXPECT_EQ(view_.TopRow(), 0u);
  EXPECT_EQ(Focus(), (ui::CellPos{1, 1}));
  EXPECT_EQ(EditorText(), "00");

  // With the top row at 0 again this is offset 335 once more. The first two digits rewrite it and
  // run on, and the next two append byte 336.
  Click(21, 16);
  Type('1');
  Type('2');
  Type('3');
  Type('4');
  EXPECT_EQ(files_.WorkingLength(), 337u);
  EXPECT_EQ(WorkingByte(335), 0x12);
  EXPECT_EQ(WorkingByte(336), 0x34);
  EXPECT_EQ(view_.CellMark(21, 1), MARK_CHANGED);
  // 337 bytes need 22 rows, one more than the grid shows, so the bar's range becomes 22 - 21 = 1.
  EXPECT_EQ(view_.RowCount(), 22u);
  EXPECT_EQ(Bar().max, 1);
}

// The first digit alone extends the image to offset 25, so the length is 26 before the second is
// typed. Offsets 20 to 24 are filled with FF and count as changed too, like the typed byte.
TEST_F(HexEditorTest, TypingOnAGreyCellFillsTheGapWithFF) {
  std::vector<std::uint8_t> bytes(20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  OpenInEditMode(bytes);
  Click(2, 10);  // offset 25, five bytes past the end
  EXPECT_EQ(TextColor(2, 10), kGrey);
  Type('3');
  ASSERT_EQ(files_.WorkingLength(), 26u);
  Type('4');
  std::vector<std::uint8_t> expected = bytes;
  expected.insert(expected.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x34});
  EXPECT_EQ(WorkingBytes(), expected);
  EXPECT_EQ(files_.ByteSum(), SumOf(expected));
  EXPECT_EQ(view_.RowCount(), 2u);
  EXPECT_EQ(host_.sizeShown, 2);
  // Columns 5 to 10 of row 2 are offsets 20 to 25: the five filled bytes and the typed one.
  for (int col = 5; col <= 10; ++col) EXPECT_EQ(view_.CellMark(2, col), MARK_CHANGED) << col;
  EXPECT_EQ(Text(2, 5), "FF");
  EXPECT_EQ(Focus(), (ui::CellPos{2, 11}));
  EXPECT_EQ(host_.LastStatus(), "editing...");
}

// A refused key must leave no trace but the box: the text goes back to "5F" with the second digit
// still selected, so typing can go on where it stopped.
TEST_F(HexEditorTest, NonHexDigitIsRefusedWithTheLastGoodText) {
  OpenInEditMode(Filled(32, 0xFF));
  Click(1, 1);
  Type('5');
  Type('G');
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].text, "Only 0~F character can be input！   ");
  EXPECT_EQ(host_.boxes[0].caption, "Warning");
  EXPECT_EQ(host_.boxes[0].style, ui::MB_ICONWARNING);
  EXPECT_EQ(EditorText(), "5F");
  EXPECT_EQ(EditorSelection(), (ui::Selection{1, 2}));
  EXPECT_EQ(WorkingByte(0), 0x5F);
  EXPECT_EQ(Focus(), (ui::CellPos{1, 1}));
}

// The text to restore belongs to the byte under the editor. If the last accepted text were kept
// across a move, the refusal would bring back "33" on the second byte or "71" on the sixth, and a
// commit could then write it there.
TEST_F(HexEditorTest, RefusedDigitOnAnotherByteBringsBackThatBytesText) {
  std::vector<std::uint8_t> bytes = Filled(32, 0x11);
  bytes[1] = 0x22;
  bytes[5] = 0x66;
  OpenInEditMode(bytes);
  Click(1, 1);
  Type('3');
  Type('3');  // moves on to the byte showing "22"
  Type('X');
  EXPECT_EQ(EditorText(), "22");
  EXPECT_EQ(EditorSelection(), (ui::Selection{0, 1}));
  ClearEditor();
  EXPECT_EQ(EditorText(), "22");

  Click(1, 4);
  Type('7');  // accepted on the fourth byte
  Click(1, 6);
  Type('Z');
  EXPECT_EQ(EditorText(), "66");
  // The commit after the refusal shows that the restored text is what counts: the sixth byte keeps
  // its own value.
  view_.CommitEdit();
  EXPECT_EQ(WorkingByte(5), 0x66);
  EXPECT_EQ(WorkingByte(1), 0x22);
}

// An empty text has no value to write, so the cell's text returns. Both digits are selected this
// time, where a refused digit keeps its single selection.
TEST_F(HexEditorTest, EmptiedEditorGetsTheCellTextBack) {
  std::vector<std::uint8_t> bytes = Filled(32, 0x00);
  bytes[0] = 0xAB;
  OpenInEditMode(bytes);
  Click(1, 1);
  ClearEditor();
  ASSERT_FALSE(host_.statuses.empty());
  EXPECT_EQ(host_.LastStatus(), "edit error");
  EXPECT_TRUE(host_.statuses.back().error);
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].text, "edit can't be empty！");
  EXPECT_EQ(host_.boxes[0].caption, "Warning");
  EXPECT_EQ(EditorText(), "AB");
  EXPECT_EQ(EditorSelection(), (ui::Selection{0, 2}));
  EXPECT_EQ(WorkingByte(0), 0xAB);
}

TEST_F(HexEditorTest, SingleDigitIsTheLowNibble) {
  OpenInEditMode(Filled(32, 0xFF));
  Click(1, 1);
  // With both digits selected, one key leaves the text "7", a single digit. It is read as 07, not
  // as 7F with the old low digit kept.
  model_.setSelection(IDC_CELL_EDITOR, ui::Selection{0, 2});
  Type('7');
  EXPECT_EQ(WorkingByte(0), 0x07);
  EXPECT_EQ(Text(1, 1), "07");
}

// Committing an untouched byte still closes the editor and returns the focus to the grid, but must
// not enable Save or update the shown size.
TEST_F(HexEditorTest, CommitWithoutChangeWritesNothing) {
  OpenInEditMode(Filled(32, 0x11));
  Click(1, 3);
  view_.CommitEdit();
  EXPECT_EQ(host_.LastStatus(), "date no change");
  EXPECT_FALSE(EditorShown());
  EXPECT_FALSE(view_.EditActive());
  EXPECT_EQ(model_.focus(), IDC_HEX_GRID);
  EXPECT_EQ(host_.enabledCommands.count(IDC_SAVE), 0u);
  EXPECT_EQ(host_.sizeShown, 0);
}

// The commit has to read the editor itself, since no handled change has written C4 yet. Cell 1,3
// is offset 2.
TEST_F(HexEditorTest, CommitTakesTheEditorTextOfTheFocusByte) {
  OpenInEditMode(Filled(32, 0x11));
  Click(1, 3);
  model_.userEdit(IDC_CELL_EDITOR, "C4", ui::Selection{2, 2});  // change not yet handled
  view_.CommitEdit();
  EXPECT_EQ(WorkingByte(2), 0xC4);
  EXPECT_EQ(host_.LastStatus(), "date changed");
  EXPECT_EQ(host_.enabledCommands.count(IDC_SAVE), 1u);
  EXPECT_FALSE(EditorShown());
}

TEST_F(HexEditorTest, CommitDoesNothingInScanModeOrWhileBurning) {
  Open(Filled(32, 0x11));
  Click(1, 3);
  model_.setText(IDC_CELL_EDITOR, "99");
  view_.CommitEdit();
  EXPECT_EQ(WorkingByte(2), 0x11);
  EditMode();
  // Switching on opens the editor with the cell's own text, so the 99 is put in again before the
  // commit during burning is tried.
  model_.setText(IDC_CELL_EDITOR, "99");
  host_.burning = true;
  view_.CommitEdit();
  EXPECT_EQ(WorkingByte(2), 0x11);
}

// When the write fails, the cell must keep showing 11, the value still in the working copy, and
// Save must stay disabled.
TEST_F(HexEditorTest, FailedWriteIsReportedNotClaimed) {
  OpenInEditMode(Filled(32, 0x11));
  Click(1, 3);
  image_.failWrites = true;
  Type('9');
  EXPECT_EQ(WorkingByte(2), 0x11);
  EXPECT_EQ(Text(1, 3), "11");
  // The whole list is searched because the failure need not be the last status reported.
  const auto failed = std::find_if(host_.statuses.begin(), host_.statuses.end(),
                                   [](const testing::Status& s) { return s.text == "date change failed"; });
  ASSERT_NE(failed, host_.statuses.end());
  EXPECT_TRUE(failed->error);
  EXPECT_EQ(host_.enabledCommands.count(IDC_SAVE), 0u);
}

// Leaving edit mode commits a pending text on an existing byte. Cell 3,1 is offset 32 in a 20-byte
// image; leaving from there must not extend it.
TEST_F(HexEditorTest, ScanModeCommitsInsideAndAppendsNothingBeyond) {
  OpenInEditMode(Filled(20, 0x11));
  Click(1, 2);
  model_.userEdit(IDC_CELL_EDITOR, "3C", ui::Selection{2, 2});
  EditMode();
  EXPECT_EQ(WorkingByte(1), 0x3C);
  EXPECT_FALSE(EditorShown());

  EditMode();
  Click(3, 1);  // beyond the end
  ASSERT_TRUE(EditorShown());
  EditMode();
  EXPECT_EQ(files_.WorkingLength(), 20u);
  EXPECT_FALSE(EditorShown());
  EXPECT_FALSE(view_.EditActive());
}

// The editor belongs to offset 35, not to a screen cell. It moves from row 3 to 2 with its digit
// selection kept, hides when the byte scrolls off the top, and returns on row 1. While hidden the
// edit stays active and the grid holds the focus.
TEST_F(HexEditorTest, EditorFollowsItsByteWhileScrolling) {
  OpenCounting(1000);
  EditMode();
  Click(3, 4, 20);
  Scroll(ui::SCROLL_LINE_DOWN);
  ASSERT_TRUE(EditorShown());
  const ui::Rect cell = *model_.cellRect(IDC_HEX_GRID, 2, 4);
  EXPECT_EQ(model_.rect(IDC_CELL_EDITOR)->y, model_.rect(IDC_HEX_GRID)->y + cell.y + 3);
  EXPECT_EQ(EditorSelection(), (ui::Selection{1, 2}));
  Scroll(ui::SCROLL_LINE_DOWN);
  Scroll(ui::SCROLL_LINE_DOWN);
  EXPECT_FALSE(EditorShown());
  EXPECT_EQ(model_.focus(), IDC_HEX_GRID);
  EXPECT_TRUE(view_.EditActive());
  Scroll(ui::SCROLL_LINE_UP);
  ASSERT_TRUE(EditorShown());
  EXPECT_EQ(Focus(), (ui::CellPos{1, 4}));
  EXPECT_EQ(EditorText(), HexByteText(35));
}

// 0x1A3 is 26 * 16 + 3, so row 26 becomes the top row and the byte sits in cell 1,4. Both digits
// are selected, unlike after a click, so one typed 0 replaces the pair and writes 00.
TEST_F(HexEditorTest, GoToInEditModeOpensTheEditorOnBothDigits) {
  OpenCounting(1000);
  EditMode();
  EXPECT_EQ(view_.GoToAddress(0x1A3), 1);
  ASSERT_TRUE(EditorShown());
  EXPECT_EQ(EditorText(), "A3");
  EXPECT_EQ(EditorSelection(), (ui::Selection{0, 2}));
  EXPECT_EQ(Focus(), (ui::CellPos{1, 4}));
  Type('0');
  EXPECT_EQ(WorkingByte(0x1A3), 0x00);
}

// DiscardEdit() clears three things together: the editor, the active edit and the focus cell.
// Anything left over would point at an offset of the previous image.
TEST_F(HexEditorTest, NewImageDropsTheEditAndTheFocus) {
  OpenInEditMode(Filled(64, 0x11));
  Click(2, 2);
  view_.DiscardEdit();
  EXPECT_FALSE(EditorShown());
  EXPECT_FALSE(view_.EditActive());
  EXPECT_FALSE(Focus().has_value());
}

}  // namespace
}  // namespace brevix::app
