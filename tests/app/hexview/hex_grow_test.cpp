// The hex view in a window the user makes taller: the page takes as many
// rows as fit, and the scroll bar, the page keys, the wheel, the editor and
// the chosen byte follow the rows shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/ui/keys.h"
#include "tests/app/hexview/hex_view_fixture.h"

namespace brevix::app {
namespace {

using testing::Filled;
using testing::HexViewTest;

// 1000 bytes: rows 0 to 62.
constexpr std::uint64_t kLength = 1000;
constexpr std::uint64_t kRows = 63;

class HexGrowTest : public HexViewTest {
 protected:
  void SetUp() override {
    HexViewTest::SetUp();
    model_.setClientSize(kMainWindowWidth, kMainWindowHeight);
    model_.setResizable(true);
  }
  // The window `extra` pixels taller than it opened, as the view reports it.
  void Resize(int extra) {
    model_.setClientSize(kMainWindowWidth, kMainWindowHeight + extra);
    const ui::WindowInfo w = model_.window();
    view_.OnInput(ui::UI_SIZE, 0, ui::packSize(w.clientWidth, w.clientHeight));
  }
  void GrowRows(int rows) { Resize(rows * kRowHeight); }
  bool Key(unsigned key, bool control = false) { return view_.OnNavigationKey(key, control); }
  std::optional<std::uint64_t> FocusByte() const {
    const std::optional<ui::CellPos> focus = Focus();
    if (!focus) return std::nullopt;
    return (view_.TopRow() + static_cast<std::uint64_t>(focus->row - 1)) * 16 + static_cast<std::uint64_t>(focus->col - 1);
  }
  int GridRows() const { return model_.grid(IDC_HEX_GRID)->rows; }
};

TEST_F(HexGrowTest, EveryRowThatFitsIsShownAndNeverFewerThanTheFirst) {
  struct Case {
    int extra;  // pixels
    int rows;
  };
  // Whole rows only: 17 spare pixels add none, 18 add one.
  const Case cases[] = {{0, 21}, {17, 21}, {18, 22}, {18 * 10 + 5, 31}, {444, 45}, {0, 21}, {-100, 21}};
  OpenCounting(kLength);
  for (const Case& c : cases) {
    Resize(c.extra);
    EXPECT_EQ(view_.ShownRows(), c.rows) << c.extra;
    EXPECT_EQ(GridRows(), c.rows + 1) << c.extra;
    EXPECT_EQ(Bar().max, static_cast<int>(kRows) - c.rows) << c.extra;
    // Every shown row holds its bytes, the last one too, and none lies beyond.
    EXPECT_EQ(Text(c.rows, 0), HexAddressText(static_cast<std::uint64_t>(c.rows - 1) * 16)) << c.extra;
    EXPECT_EQ(Text(c.rows, 16), HexByteText(static_cast<std::uint8_t>((c.rows - 1) * 16 + 15))) << c.extra;
    EXPECT_EQ(TextColor(c.rows, 16), kMarkSameColor) << c.extra;
    EXPECT_EQ(view_.CellMark(c.rows + 1, 1), kMarkUnset) << c.extra;
  }
}

// Paging and the row steps all count the rows shown, here 31.
TEST_F(HexGrowTest, ScrollBarPageKeysAndWheelFollowTheRowsShown) {
  OpenCounting(kLength);
  GrowRows(10);
  Click(1, 1);
  struct Step {
    unsigned key;
    bool control;
    std::uint64_t focus;
    std::uint64_t top;
  };
  const Step steps[] = {
      {ui::KEY_PAGE_DOWN, false, 31 * 16, 31}, {ui::KEY_PAGE_DOWN, false, 62 * 16, 32},
      {ui::KEY_PAGE_UP, false, 31 * 16, 1},    {ui::KEY_HOME, true, 0, 0},
      {ui::KEY_END, true, 999, 32},            {ui::KEY_UP, false, 983, 32},
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(Key(step.key, step.control));
    EXPECT_EQ(FocusByte(), step.focus) << "key " << step.key;
    EXPECT_EQ(view_.TopRow(), step.top) << "key " << step.key;
    EXPECT_EQ(Bar().position, static_cast<int>(step.top));
  }
  // Down at the bottom row of the taller page scrolls one row, not before.
  Key(ui::KEY_HOME, true);
  for (int i = 0; i < 30; ++i) Key(ui::KEY_DOWN);
  EXPECT_EQ(view_.TopRow(), 0u);
  EXPECT_EQ(Focus(), (ui::CellPos{31, 1}));
  Key(ui::KEY_DOWN);
  EXPECT_EQ(view_.TopRow(), 1u);
  EXPECT_EQ(Focus(), (ui::CellPos{31, 1}));
  // The bar stops where the last page is full.
  Scroll(ui::SCROLL_THUMB_TRACK, 32);
  EXPECT_EQ(view_.TopRow(), 32u);
  Scroll(ui::SCROLL_LINE_DOWN);
  EXPECT_EQ(view_.TopRow(), 32u);
  Scroll(ui::SCROLL_THUMB_TRACK, 33);
  EXPECT_EQ(view_.TopRow(), 32u);
  model_.setFocus(IDC_HEX_GRID);
  view_.OnWheel(-120);
  EXPECT_EQ(view_.TopRow(), 32u);
  view_.OnWheel(120);
  EXPECT_EQ(view_.TopRow(), 31u);
}

// An image that fits the taller page does not scroll at all.
TEST_F(HexGrowTest, AnImageThatFitsThePageDoesNotScroll) {
  OpenCounting(30 * 16 + 1);  // 31 rows, the last with one byte
  EXPECT_TRUE(model_.isEnabled(IDC_HEX_SCROLL));
  GrowRows(10);
  EXPECT_FALSE(model_.isEnabled(IDC_HEX_SCROLL));
  EXPECT_EQ(Bar().max, 0);
  Scroll(ui::SCROLL_LINE_DOWN);
  model_.setFocus(IDC_HEX_GRID);
  view_.OnWheel(-120);
  EXPECT_EQ(view_.TopRow(), 0u);
  EXPECT_EQ(Text(31, 1), "E0");  // the low byte of 480
  EXPECT_EQ(TextColor(31, 2), kMarkBeyondColor);
  GrowRows(9);  // 30 rows: one to scroll again
  EXPECT_TRUE(model_.isEnabled(IDC_HEX_SCROLL));
  EXPECT_EQ(Bar().max, 1);
}

// Growing at the end of the image keeps the last page full; shrinking keeps
// the chosen byte in view, and the rows that come back are coloured afresh.
TEST_F(HexGrowTest, TheLastPageStaysFullAndTheChosenByteInView) {
  OpenCounting(kLength);
  Scroll(ui::SCROLL_THUMB_TRACK, static_cast<int>(kRows) - 21);
  ASSERT_EQ(view_.TopRow(), 42u);
  Click(21, 8);  // byte 999
  GrowRows(10);
  EXPECT_EQ(view_.TopRow(), 32u);
  EXPECT_EQ(FocusByte(), 999u);
  EXPECT_EQ(Focus(), (ui::CellPos{31, 8}));
  EXPECT_EQ(TextColor(31, 9), kMarkBeyondColor);

  Scroll(ui::SCROLL_THUMB_TRACK, 0);
  Click(30, 3);  // byte 29 * 16 + 2
  GrowRows(0);
  EXPECT_EQ(FocusByte(), 29u * 16 + 2);
  EXPECT_EQ(view_.TopRow(), 9u);
  EXPECT_EQ(Focus(), (ui::CellPos{21, 3}));
  EXPECT_EQ(Bar().position, 9);
  EXPECT_EQ(Bar().max, static_cast<int>(kRows) - 21);
}

TEST_F(HexGrowTest, RowsThatComeBackShowTheirColours) {
  Open(Filled(kLength, 0x11));
  GrowRows(10);
  Click(28, 5);
  EditMode();
  Type('2');
  Type('2');  // row 28 column 5 is now red
  ASSERT_EQ(TextColor(28, 5), kMarkChangedColor);
  EditMode();
  Click(1, 1);
  GrowRows(0);
  EXPECT_EQ(view_.ShownRows(), 21);
  GrowRows(10);
  EXPECT_EQ(TextColor(28, 5), kMarkChangedColor);
  EXPECT_EQ(Text(28, 5), "22");
  EXPECT_EQ(TextColor(28, 6), kMarkSameColor);
}

// The editor stays over its byte as the page grows and shrinks under it.
TEST_F(HexGrowTest, TheEditorFollowsItsByte) {
  OpenCounting(kLength);
  GrowRows(10);
  EditMode();
  Click(31, 4);  // byte 30 * 16 + 3
  ASSERT_TRUE(EditorShown());
  const ui::Rect before = *model_.rect(IDC_CELL_EDITOR);
  GrowRows(0);
  EXPECT_TRUE(EditorShown());
  EXPECT_EQ(Focus(), (ui::CellPos{21, 4}));
  EXPECT_EQ(view_.TopRow(), 10u);
  EXPECT_EQ(EditorText(), "E3");  // the low byte of 30 * 16 + 3
  EXPECT_EQ(model_.rect(IDC_CELL_EDITOR)->y, before.y - 10 * kRowHeight);
  Type('5');
  Type('A');
  EXPECT_EQ(WorkingByte(30 * 16 + 3), 0x5A);
}

// At the size the window opens the bar maps a large image proportionally as
// before; grown, the same mapping uses the rows that are left to scroll.
TEST_F(HexGrowTest, ALargeImageMapsTheBarOverTheRowsLeft) {
  constexpr std::uint64_t rows = 40000;
  OpenCounting(rows * 16);
  GrowRows(20);
  EXPECT_EQ(Bar().max, kScrollRangeMax);
  Scroll(ui::SCROLL_THUMB_TRACK, kScrollRangeMax);
  EXPECT_EQ(view_.TopRow(), rows - 41);
  EXPECT_EQ(Bar().position, kScrollRangeMax);
  EXPECT_EQ(Text(41, 0), HexAddressText((rows - 1) * 16));
}

}  // namespace
}  // namespace brevix::app
