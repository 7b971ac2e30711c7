// The hex view's page: layout, texts, colour states, scrolling by bar and
// wheel, focus tracking, search marks and going to an address.
#include "tests/app/hexview/hex_view_fixture.h"

#include "app/hexview/hex_text.h"

namespace brevix::app {
namespace {

using testing::Filled;
using testing::HexViewTest;

// Text colours by cell state: black for a byte equal to the source, red for a changed one, grey
// beyond the image, and white on blue for a search hit.
const ui::Color kBlack = ui::rgb(0, 0, 0);
const ui::Color kRed = ui::rgb(255, 0, 0);
const ui::Color kGrey = ui::rgb(204, 204, 204);
const ui::Color kWhite = ui::rgb(255, 255, 255);

// Checks the grid straight after set-up, before any image is opened or the page refreshed.
TEST_F(HexViewTest, GridHasTheHeaderCellsSizesFontAndColours) {
  const ui::Grid grid = *model_.grid(IDC_HEX_GRID);
  // One header row and 21 data rows; one address column, 16 byte columns and one ASCII column. The
  // 21 data rows give the page size of 336 bytes used throughout these tests.
  EXPECT_EQ(grid.rows, 22);
  EXPECT_EQ(grid.cols, 18);
  EXPECT_TRUE(grid.isFixed(0, 5));
  EXPECT_TRUE(grid.isFixed(7, 0));
  // The ASCII column is fixed like the addresses, so only rows 1 to 21 and columns 1 to 16 hold
  // cells for bytes.
  EXPECT_TRUE(grid.isFixed(7, 17));
  EXPECT_FALSE(grid.isFixed(1, 1));
  EXPECT_FALSE(grid.isFixed(21, 16));
  for (int row = 0; row < 22; ++row) EXPECT_EQ(grid.rowHeights[static_cast<std::size_t>(row)], 18);
  EXPECT_EQ(grid.colWidths[0], 80);
  for (int col = 1; col <= 16; ++col) EXPECT_EQ(grid.colWidths[static_cast<std::size_t>(col)], 25);
  EXPECT_EQ(grid.colWidths[17], 132);
  EXPECT_EQ(grid.font.pixelHeight, 14);
  EXPECT_EQ(grid.font.pixelWidth, 7);
  EXPECT_EQ(grid.font.face, kDialogFontFace);
  EXPECT_EQ(model_.control(IDC_CELL_EDITOR)->font, grid.font);
  EXPECT_EQ(grid.textColorOf(0, 3), ui::rgb(0, 0, 255));
  EXPECT_EQ(grid.backgroundOf(0, 3), kWhite);
  EXPECT_EQ(grid.textColorOf(4, 0), ui::rgb(0, 0, 255));
  // Grey, because no image is open and so each byte cell lies beyond the end.
  EXPECT_EQ(grid.textColorOf(4, 4), kGrey);
  EXPECT_EQ(grid.backgroundOf(4, 4), kWhite);
  EXPECT_TRUE(grid.showFocusMark);

  EXPECT_EQ(Text(0, 0), "  ADDR");
  EXPECT_EQ(Text(0, 1), "0");
  EXPECT_EQ(Text(0, 11), "A");
  EXPECT_EQ(Text(0, 16), "F");
  EXPECT_EQ(Text(0, 17), "     ASCII");
  EXPECT_EQ(Text(1, 0), "00000000");
  // Grid row 21 is the 21st data row, so it starts at 20 * 16 = 320 = 0x140.
  EXPECT_EQ(Text(21, 0), "00000140");
}

TEST_F(HexViewTest, WithoutImageEveryCellIsGreyFFAndNothingScrolls) {
  view_.RefreshView();
  for (int row = 1; row <= 21; ++row) {
    for (int col = 1; col <= 16; ++col) {
      ASSERT_EQ(Text(row, col), "FF");
      ASSERT_EQ(TextColor(row, col), kGrey);
      ASSERT_EQ(view_.CellMark(row, col), MARK_BEYOND);
    }
    EXPECT_EQ(Text(row, 17), "................");
  }
  EXPECT_EQ(Bar().max, 0);
  // The grid gets the focus so that the wheel is aimed at the view; without this, the wheel would
  // be ignored for another reason and the check would prove nothing.
  model_.setFocus(IDC_HEX_GRID);
  Scroll(ui::SCROLL_LINE_DOWN);
  view_.OnWheel(-120);
  EXPECT_EQ(view_.TopRow(), 0u);
  EXPECT_TRUE(host_.enabledCommands.empty());
}

TEST_F(HexViewTest, PageShowsBytesAddressesAndAscii) {
  // Forty bytes make two full rows and half of a third, so the third shows real and absent bytes
  // side by side.
  std::vector<std::uint8_t> bytes = Filled(40, 0x00);
  // The values sit on both sides of the printable range: 0x21 and 0x7E appear as themselves, while
  // 0x20, 0x7F and everything above become dots. A space is therefore shown as a dot too.
  const std::uint8_t row2[16] = {0x20, 0x21, 0x7E, 0x7F, 0x80, 0xFF, 'A', 'z', 0x09, '0', 0, 0, 0, 0, 0, 0x5C};
  std::copy(std::begin(row2), std::end(row2), bytes.begin() + 16);
  Open(bytes);
  EXPECT_EQ(Text(2, 1), "20");
  EXPECT_EQ(Text(2, 2), "21");
  EXPECT_EQ(Text(2, 3), "7E");
  EXPECT_EQ(Text(2, 9), "09");
  EXPECT_EQ(Text(2, 17), ".!~...Az.0.....\\");
  EXPECT_EQ(Text(1, 17), "................");
  // Row 3 holds eight bytes; the rest is beyond the image.
  EXPECT_EQ(Text(3, 8), "00");
  EXPECT_EQ(TextColor(3, 8), kBlack);
  EXPECT_EQ(Text(3, 9), "FF");
  EXPECT_EQ(TextColor(3, 9), kGrey);
  // The eight zero bytes and the eight absent ones look the same here; only the byte cells and
  // their colours tell them apart.
  EXPECT_EQ(Text(3, 17), "................");
}

TEST_F(HexViewTest, ByteChangedTurnsRedAndBlackAgainWhenChangedBack) {
  Open(Filled(64, 0x11));
  EXPECT_EQ(view_.CellMark(1, 6), MARK_SAME);
  const std::uint8_t changed = 0x22;
  // Written behind the view's back, so the page learns of it only through the refresh. Offset 5 is
  // shown in column 6, since the byte columns count from 1.
  ASSERT_TRUE(files_.WriteWorking(5, &changed, 1));
  view_.RefreshView();
  EXPECT_EQ(view_.CellMark(1, 6), MARK_CHANGED);
  EXPECT_EQ(TextColor(1, 6), kRed);
  EXPECT_EQ(Text(1, 6), "22");
  // The refresh that finds a changed byte also enables Save.
  EXPECT_EQ(host_.enabledCommands.count(IDC_SAVE), 1u);

  const std::uint8_t original = 0x11;
  ASSERT_TRUE(files_.WriteWorking(5, &original, 1));
  view_.RefreshView();
  // The mark comes from comparing the working copy with the source, not from remembering that a
  // write took place, so writing the old value back clears it.
  EXPECT_EQ(view_.CellMark(1, 6), MARK_SAME);
  EXPECT_EQ(TextColor(1, 6), kBlack);
}

TEST_F(HexViewTest, BytesBeyondTheSourceAreRedAndBeyondTheCopyGrey) {
  Open(Filled(10, 0xFF));
  // The first byte equals what stands for a missing source byte, yet lies beyond the source.
  const std::uint8_t more[2] = {0x00, 0xFF};
  // Writing at offset 10 of a ten-byte image extends the working copy to 12, while the source
  // stays at 10. Cells 11 and 12 thus have no source byte to compare with and count as changed
  // whatever they hold; cell 13 is past both.
  ASSERT_TRUE(files_.WriteWorking(10, more, 2));
  view_.RefreshView();
  EXPECT_EQ(view_.CellMark(1, 10), MARK_SAME);
  EXPECT_EQ(view_.CellMark(1, 11), MARK_CHANGED);
  EXPECT_EQ(view_.CellMark(1, 12), MARK_CHANGED);
  EXPECT_EQ(view_.CellMark(1, 13), MARK_BEYOND);
  EXPECT_EQ(TextColor(1, 13), kGrey);
}

TEST_F(HexViewTest, RefreshReadsOnlyTheShownPageAndNotifiesOnce) {
  OpenCounting(4096);
  int notifications = 0;
  // Counts how often observers are called, not how many changes each call carries, so a whole page
  // redraw must arrive as one batch.
  model_.addObserver([&](const ui::WindowModel&, const std::vector<ui::Change>&) { ++notifications; });
  model_.setFocus(IDC_HEX_SCROLL);  // where a scroll puts it
  // Cleared after the focus change, which may have notified the observer itself.
  notifications = 0;
  image_.reads.clear();
  Scroll(ui::SCROLL_THUMB_TRACK, 100);
  ASSERT_EQ(view_.TopRow(), 100u);
  EXPECT_EQ(notifications, 1);
  ASSERT_EQ(image_.reads.size(), 2u);  // the working copy and the source
  for (const auto& read : image_.reads) {
    // Top row 100 starts at 100 * 16 = 1600, and one page is 21 * 16 = 336 bytes. Anything longer
    // would mean that the view reads more than it shows.
    EXPECT_EQ(read.offset, 1600u);
    EXPECT_EQ(read.length, 336u);
  }
  EXPECT_EQ(Text(1, 0), "00000640");
  EXPECT_EQ(Text(1, 1), "40");
}

struct RangeCase {
  std::uint64_t length;
  int barMax;
  bool enabled;
};

class HexScrollRangeTest : public HexViewTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(HexScrollRangeTest, RangeFollowsTheRowCount) {
  OpenCounting(GetParam().length);
  // Rounds up, so a partly filled row counts: 337 bytes give 352 / 16 = 22 rows.
  EXPECT_EQ(view_.RowCount(), (GetParam().length + 15) / 16);
  EXPECT_EQ(Bar().min, 0);
  // The maximum is the highest top row, the row count less 21, never below 0 and capped at 32767.
  EXPECT_EQ(Bar().max, GetParam().barMax);
  EXPECT_EQ(Bar().page, 1);
  EXPECT_EQ(model_.isEnabled(IDC_HEX_SCROLL), GetParam().enabled);
}

// The lengths sit at the limits: 336 bytes fill one page, and 337 need one more row. 32788 rows
// give exactly 32767; 32789 * 16 - 15 bytes is one byte into row 32789, which would give 32768 and
// is capped.
INSTANTIATE_TEST_SUITE_P(Lengths, HexScrollRangeTest,
                         ::testing::Values(RangeCase{0, 0, false}, RangeCase{336, 0, false}, RangeCase{337, 1, true},
                                           RangeCase{32788 * 16, 32767, true}, RangeCase{32789 * 16 - 15, 32767, true},
                                           RangeCase{65578 * 16, 32767, true}));

TEST_F(HexViewTest, ImageOfOnePageCannotScrollAndOneMoreByteScrollsOneRow) {
  OpenCounting(336);
  // Focus on the grid makes the wheel count, so only the image's size can hold the page still.
  model_.setFocus(IDC_HEX_GRID);
  Scroll(ui::SCROLL_LINE_DOWN);
  Scroll(ui::SCROLL_THUMB_TRACK, 1);
  view_.OnWheel(-120);
  EXPECT_EQ(view_.TopRow(), 0u);

  OpenCounting(337);
  model_.setFocus(IDC_HEX_GRID);
  Scroll(ui::SCROLL_LINE_DOWN);
  EXPECT_EQ(view_.TopRow(), 1u);
  Scroll(ui::SCROLL_LINE_DOWN);
  view_.OnWheel(-120);
  EXPECT_EQ(view_.TopRow(), 1u);
  // With top row 1, grid row 21 shows the image's row 21, which starts at 336 = 0x150; its single
  // byte therefore reads "50".
  EXPECT_EQ(Text(21, 1), "50");
  EXPECT_EQ(Text(21, 2), "FF");
  EXPECT_EQ(view_.CellMark(21, 2), MARK_BEYOND);
  view_.OnWheel(120);
  EXPECT_EQ(view_.TopRow(), 0u);
}

TEST_F(HexViewTest, BarCodesMoveOneRowAndOtherCodesNothing) {
  OpenCounting(1000);  // 63 rows: the top row goes up to 42
  // The page codes of the bar move a single row, unlike the page keys, which move 21.
  Scroll(ui::SCROLL_PAGE_DOWN);
  EXPECT_EQ(view_.TopRow(), 1u);
  EXPECT_EQ(model_.focus(), IDC_HEX_SCROLL);
  Scroll(ui::SCROLL_LINE_DOWN);
  EXPECT_EQ(view_.TopRow(), 2u);
  Scroll(ui::SCROLL_PAGE_UP);
  EXPECT_EQ(view_.TopRow(), 1u);
  Scroll(ui::SCROLL_LINE_UP);
  Scroll(ui::SCROLL_LINE_UP);
  EXPECT_EQ(view_.TopRow(), 0u);
  for (unsigned code : {ui::SCROLL_THUMB_POSITION, ui::SCROLL_TOP, ui::SCROLL_BOTTOM, ui::SCROLL_END}) {
    // Position 30 lies within the range, so a code that wrongly obeyed it would show up as top row
    // 30.
    Scroll(code, 30);
    EXPECT_EQ(view_.TopRow(), 0u) << code;
  }
  // A scroll message that names another control must be ignored.
  view_.OnScroll(IDC_HEX_GRID, ui::SCROLL_LINE_DOWN, 0);
  EXPECT_EQ(view_.TopRow(), 0u);

  Scroll(ui::SCROLL_THUMB_TRACK, 42);
  EXPECT_EQ(view_.TopRow(), 42u);
  EXPECT_EQ(Bar().position, 42);
  // The last byte, 999, is at (42 + 20) * 16 + 7, hence column 8 of the bottom row.
  EXPECT_EQ(Text(21, 8), HexByteText(999 & 0xFF));
  Scroll(ui::SCROLL_PAGE_DOWN);
  Scroll(ui::SCROLL_THUMB_TRACK, 43);  // would leave a short last page
  EXPECT_EQ(view_.TopRow(), 42u);
}

TEST_F(HexViewTest, ScrollingWaitsForBurnAndVerify) {
  OpenCounting(1000);
  model_.setFocus(IDC_HEX_GRID);
  host_.burning = true;
  Scroll(ui::SCROLL_LINE_DOWN);
  view_.OnWheel(-120);
  // Burn and verify are tried one at a time, so each has to block scrolling by itself.
  host_.burning = false;
  host_.verifying = true;
  Scroll(ui::SCROLL_LINE_DOWN);
  view_.OnWheel(-120);
  EXPECT_EQ(view_.TopRow(), 0u);
  host_.verifying = false;
  Scroll(ui::SCROLL_LINE_DOWN);
  // One row, not five: the scrolls refused earlier are dropped, not saved up for later.
  EXPECT_EQ(view_.TopRow(), 1u);
}

// A thumb position sent to the view, the top row it should select, and the position the bar then
// shows, which can be lower than the one sent.
struct ThumbCase {
  std::uint64_t rows;
  int thumb;
  std::uint64_t topRow;
  int shownPosition;
};

class HexThumbTest : public HexViewTest, public ::testing::WithParamInterface<ThumbCase> {};

TEST_P(HexThumbTest, ThumbMapsToTopRow) {
  OpenCounting(GetParam().rows * 16);
  // For long images the thumb is scaled by highest top row / 32767 and rounded down, and the shown
  // position is scaled back the same way. With 65578 rows the highest top row is 65557: thumb 1
  // gives 2.0007, so row 2, and row 2 gives 0.9996, so position 0.
  Scroll(ui::SCROLL_THUMB_TRACK, GetParam().thumb);
  EXPECT_EQ(view_.TopRow(), GetParam().topRow);
  EXPECT_EQ(Bar().position, GetParam().shownPosition);
}

// Up to 32788 rows the thumb is the top row; from 32789 on it maps
// proportionally, and the end of the bar reaches the full last page.
INSTANTIATE_TEST_SUITE_P(Rows, HexThumbTest,
                         ::testing::Values(ThumbCase{32788, 100, 100, 100}, ThumbCase{32788, 32767, 32767, 32767},
                                           ThumbCase{32789, 16384, 16384, 16383},
                                           ThumbCase{32789, 32767, 32768, 32767},
                                           ThumbCase{65578, 16384, 32779, 16383},
                                           ThumbCase{65578, 32767, 65557, 32767}, ThumbCase{65578, 1, 2, 0}));

TEST_F(HexViewTest, LineScrollOfALargeImageMovesTheThumbProportionally) {
  OpenCounting(65578 * 16);
  Scroll(ui::SCROLL_THUMB_TRACK, 32767);
  Scroll(ui::SCROLL_LINE_DOWN);
  // The thumb at its end already selected the highest top row, 65578 - 21 = 65557, so the line
  // down has no effect.
  EXPECT_EQ(view_.TopRow(), 65557u);
  Scroll(ui::SCROLL_LINE_UP);
  EXPECT_EQ(view_.TopRow(), 65556u);
  // 65556 * 32767 / 65557 is just over 32766.5 and is rounded down. Most single-row moves in an
  // image this long need not move the thumb at all.
  EXPECT_EQ(Bar().position, 32766);
  EXPECT_EQ(Text(21, 0), HexAddressText((65556u + 20u) * 16u));
}

TEST_F(HexViewTest, WheelMovesOneRowOnlyWhenAimedAtTheView) {
  OpenCounting(1000);
  // Focus on a button means the wheel is not meant for the hex view.
  model_.setFocus(IDC_OPEN);
  view_.OnWheel(-120);
  EXPECT_EQ(view_.TopRow(), 0u);
  model_.setFocus(IDC_HEX_GRID);
  view_.OnWheel(-1200);  // one row, however far the wheel turned
  EXPECT_EQ(view_.TopRow(), 1u);
  model_.setFocus(IDC_HEX_SCROLL);
  view_.OnWheel(-120);
  EXPECT_EQ(view_.TopRow(), 2u);
  view_.OnWheel(120);
  EXPECT_EQ(view_.TopRow(), 1u);
  // A zero turn has no direction and must not count as either one.
  view_.OnWheel(0);
  EXPECT_EQ(view_.TopRow(), 1u);
}

TEST_F(HexViewTest, FocusCellFollowsItsByteWhileScrolling) {
  OpenCounting(1000);
  // Cell 5,3 on the first page is byte 4 * 16 + 2 = 66, and that byte is what the view follows,
  // not the cell.
  Click(5, 3);
  Scroll(ui::SCROLL_LINE_DOWN);
  EXPECT_EQ(Focus(), (ui::CellPos{4, 3}));
  for (int i = 0; i < 4; ++i) Scroll(ui::SCROLL_LINE_DOWN);
  EXPECT_FALSE(Focus().has_value());  // its byte left the page
  Scroll(ui::SCROLL_LINE_UP);
  // The view kept the byte while it was off the page: at top row 4, byte 66 is in the first data
  // row again.
  EXPECT_EQ(Focus(), (ui::CellPos{1, 3}));
  Scroll(ui::SCROLL_LINE_UP);
  EXPECT_EQ(Focus(), (ui::CellPos{2, 3}));
}

TEST_F(HexViewTest, FocusCellStaysPutUntilTracked) {
  OpenCounting(1000);
  // Sets the focus cell without OnCellClick, so the view has no byte to follow. The cell stays at
  // 5,3 and after the scroll stands on byte 82 instead of 66.
  model_.setFocusCell(IDC_HEX_GRID, 5, 3);  // pressed, never released
  Scroll(ui::SCROLL_LINE_DOWN);
  EXPECT_EQ(Focus(), (ui::CellPos{5, 3}));
}

TEST_F(HexViewTest, SearchHitIsWhiteOnBlueUntilTheNextRefresh) {
  Open(Filled(400, 0x41));
  model_.setFocusCell(IDC_HEX_GRID, 1, 15);
  // Marking starts at the focus cell and runs on into the next row: four bytes from cell 1,15 end
  // at 2,2.
  view_.MarkFound(4);
  for (const ui::CellPos cell : {ui::CellPos{1, 15}, ui::CellPos{1, 16}, ui::CellPos{2, 1}, ui::CellPos{2, 2}}) {
    EXPECT_EQ(view_.CellMark(cell.row, cell.col), MARK_FOUND);
    EXPECT_EQ(TextColor(cell.row, cell.col), kWhite);
    EXPECT_EQ(Background(cell.row, cell.col), ui::rgb(0, 0, 255));
  }
  EXPECT_EQ(view_.CellMark(2, 3), MARK_SAME);
  // A refresh works out the marks afresh from the bytes, which removes the hit.
  view_.RefreshView();
  EXPECT_EQ(view_.CellMark(2, 1), MARK_SAME);
  EXPECT_EQ(TextColor(2, 1), kBlack);
  EXPECT_EQ(Background(2, 1), kWhite);

  // A hit near the end of the page is marked up to the page's last cell.
  model_.setFocusCell(IDC_HEX_GRID, 21, 15);
  // Only two of the five cells fit on the page; the check on cell 1,1 makes sure the rest do not
  // wrap to the top.
  view_.MarkFound(5);
  EXPECT_EQ(view_.CellMark(21, 16), MARK_FOUND);
  EXPECT_EQ(view_.CellMark(1, 1), MARK_SAME);
}

TEST_F(HexViewTest, GoToTheLastByteShowsAFullLastPage) {
  OpenCounting(1000);
  // Byte 999 is in row 62, but the top row stops at 63 - 21 = 42, so the target appears in the
  // bottom row rather than the first.
  EXPECT_EQ(view_.GoToAddress(999), 1);
  EXPECT_EQ(view_.TopRow(), 42u);
  EXPECT_EQ(Focus(), (ui::CellPos{21, 8}));
  EXPECT_EQ(Text(21, 8), HexByteText(999 & 0xFF));
  EXPECT_EQ(Text(21, 9), "FF");
  EXPECT_EQ(view_.CellMark(21, 9), MARK_BEYOND);
  EXPECT_FALSE(EditorShown());

  // An address on the page does not scroll.
  EXPECT_EQ(view_.GoToAddress(700), 1);
  EXPECT_EQ(view_.TopRow(), 42u);
  // 700 = 43 * 16 + 12, so with top row 42 it is in grid row 2, column 13.
  EXPECT_EQ(Focus(), (ui::CellPos{2, 13}));
  // An address above the page does scroll, and its row becomes the top one.
  EXPECT_EQ(view_.GoToAddress(16), 1);
  EXPECT_EQ(view_.TopRow(), 1u);
  EXPECT_EQ(Focus(), (ui::CellPos{1, 1}));
}

TEST_F(HexViewTest, GoToBeyondTheImageIsRefused) {
  OpenCounting(100);
  // Offsets run from 0 to 99, so 100 is the first one refused. The view reports it twice, in a
  // message box and as a status error, and sets no focus cell.
  EXPECT_EQ(view_.GoToAddress(100), 0);
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].text, "address is out file area！");
  EXPECT_EQ(host_.boxes[0].caption, "Warning");
  EXPECT_EQ(host_.boxes[0].style, ui::MB_ICONWARNING);
  EXPECT_EQ(host_.statuses.back().text, "address is out file area！");
  EXPECT_TRUE(host_.statuses.back().error);
  EXPECT_FALSE(Focus().has_value());
}

}  // namespace
}  // namespace brevix::app
