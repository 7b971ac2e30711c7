// Keyboard navigation in the hex view: where each key takes the focus byte,
// and how the page, the scroll bar and the editor follow it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ui/keys.h"
#include "tests/app/hexview/hex_view_fixture.h"

namespace brevix::app {
namespace {

using testing::HexViewTest;

// An image of 1000 bytes: rows 0 to 62, the last one holding 992 to 999.
constexpr std::uint64_t kLength = 1000;

// One key press and the byte it should lead to; `to` stays empty for a key that does not navigate,
// which is different from a key that leaves the focus where it was.
struct TargetCase {
  const char* name;
  unsigned key;
  bool control;
  std::uint64_t from;
  std::optional<std::uint64_t> to;
};

class NavigationTargetTest : public ::testing::TestWithParam<TargetCase> {};

// The function is called directly with the image length, so these cases need no window or view. A
// result equal to `from` means the key was understood but had nowhere to go.
TEST_P(NavigationTargetTest, StaysInsideTheImage) {
  const TargetCase& c = GetParam();
  EXPECT_EQ(NavigationTarget(c.key, c.control, c.from, kLength), c.to);
}

// A page is 21 rows of 16, or 336 bytes: 400 goes up to 64. A page move that overshoots keeps its
// column in the first or last row: 100 lands on 4, 900 on 992 + 4 = 996. If that column does not
// exist in the short last row, the focus stays, as 990 would need 1006. A start beyond the image
// counts as the last byte, so left from 1200 gives 998.
INSTANTIATE_TEST_SUITE_P(
    Keys, NavigationTargetTest,
    ::testing::Values(TargetCase{"left", ui::KEY_LEFT, false, 17, 16}, TargetCase{"left_at_0", ui::KEY_LEFT, false, 0, 0},
                      TargetCase{"right", ui::KEY_RIGHT, false, 15, 16},
                      TargetCase{"right_at_last", ui::KEY_RIGHT, false, 999, 999},
                      TargetCase{"up", ui::KEY_UP, false, 20, 4}, TargetCase{"up_in_row_0", ui::KEY_UP, false, 5, 5},
                      TargetCase{"down", ui::KEY_DOWN, false, 980, 996},
                      TargetCase{"down_past_the_end", ui::KEY_DOWN, false, 990, 990},
                      TargetCase{"page_up", ui::KEY_PAGE_UP, false, 400, 64},
                      TargetCase{"page_up_to_row_0", ui::KEY_PAGE_UP, false, 100, 4},
                      TargetCase{"page_down", ui::KEY_PAGE_DOWN, false, 10, 346},
                      TargetCase{"page_down_to_the_last_row", ui::KEY_PAGE_DOWN, false, 900, 996},
                      TargetCase{"page_down_column_past_the_end", ui::KEY_PAGE_DOWN, false, 990, 990},
                      TargetCase{"home", ui::KEY_HOME, false, 37, 32}, TargetCase{"end", ui::KEY_END, false, 37, 47},
                      TargetCase{"end_of_the_short_last_row", ui::KEY_END, false, 995, 999},
                      TargetCase{"ctrl_home", ui::KEY_HOME, true, 500, 0},
                      TargetCase{"ctrl_end", ui::KEY_END, true, 5, 999},
                      TargetCase{"from_a_grey_cell", ui::KEY_LEFT, false, 1200, 998},
                      TargetCase{"not_a_navigation_key", ui::KEY_A, false, 5, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// With length 0 there is no last byte to limit the target to, so even Ctrl+Home, otherwise byte 0,
// yields nothing.
TEST(NavigationTarget, AnEmptyImageHasNoByteToGoTo) {
  EXPECT_EQ(NavigationTarget(ui::KEY_HOME, true, 0, 0), std::nullopt);
}

class HexKeysTest : public HexViewTest {
 protected:
  // The base set-up comes first because opening and clicking need its controls. The click on cell
  // 1,1 makes byte 0 the starting point of each test.
  void SetUp() override {
    HexViewTest::SetUp();
    OpenCounting(kLength);
    Click(1, 1);
  }
  // The result tells whether the view took the key, not whether the focus moved: up on byte 0
  // still returns true.
  bool Key(unsigned key, bool control = false) { return view_.OnNavigationKey(key, control); }
  // The focus byte's image offset.
  std::optional<std::uint64_t> FocusByte() const {
    const std::optional<ui::CellPos> focus = Focus();
    if (!focus) return std::nullopt;
    // Row 0 and column 0 are headers, hence the two subtractions. With top row 42, cell 21,8 gives
    // (42 + 20) * 16 + 7 = 999.
    return (view_.TopRow() + static_cast<std::uint64_t>(focus->row - 1)) * 16 + static_cast<std::uint64_t>(focus->col - 1);
  }
};

// The page scrolls by a row at its edges, by a page for the page keys, and
// the scroll bar shows where it is.
TEST_F(HexKeysTest, TheFocusByteMovesAndThePageFollowsIt) {
  struct Step {
    unsigned key;
    bool control;
    std::uint64_t focus;
    std::uint64_t top;
  };
  // Each step starts where the one before it ended, so their order matters. Page down from 31
  // gives 31 + 336 = 367 and moves the top row by 21 too; page up from 999 gives 663 and takes the
  // top row from 42 to 21.
  const Step steps[] = {
      {ui::KEY_RIGHT, false, 1, 0},      {ui::KEY_DOWN, false, 17, 0},   {ui::KEY_END, false, 31, 0},
      {ui::KEY_PAGE_DOWN, false, 367, 21}, {ui::KEY_UP, false, 351, 21}, {ui::KEY_END, true, 999, 42},
      {ui::KEY_PAGE_UP, false, 663, 21},   {ui::KEY_HOME, true, 0, 0},   {ui::KEY_UP, false, 0, 0},
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(Key(step.key, step.control));
    EXPECT_EQ(FocusByte(), step.focus) << "key " << step.key;
    EXPECT_EQ(view_.TopRow(), step.top) << "key " << step.key;
    EXPECT_EQ(Bar().position, static_cast<int>(step.top));
    EXPECT_EQ(Text(1, 0), HexAddressText(step.top * 16));
  }
  EXPECT_TRUE(model_.grid(IDC_HEX_GRID)->showFocusMark);
  EXPECT_FALSE(EditorShown());
}

TEST_F(HexKeysTest, DownAtTheBottomRowScrollsOneRow) {
  // Twenty presses go from grid row 1 to row 21 without scrolling. The next one reaches byte 336,
  // which is shown in row 21 only because the top row becomes 1.
  for (int i = 0; i < 20; ++i) Key(ui::KEY_DOWN);
  EXPECT_EQ(view_.TopRow(), 0u);
  EXPECT_TRUE(Key(ui::KEY_DOWN));
  EXPECT_EQ(view_.TopRow(), 1u);
  EXPECT_EQ(Focus(), (ui::CellPos{21, 1}));
}

TEST_F(HexKeysTest, InEditModeTheEditorFollowsWithItsBytesText) {
  EditMode();
  ASSERT_TRUE(EditorShown());
  // The keys must also work while the editor itself has the keyboard focus, and must leave it
  // there.
  model_.setFocus(IDC_CELL_EDITOR);
  EXPECT_TRUE(Key(ui::KEY_RIGHT));
  EXPECT_TRUE(EditorShown());
  EXPECT_EQ(Focus(), (ui::CellPos{1, 2}));
  EXPECT_EQ(EditorText(), "01");
  // Only the first digit is selected, so the next typed digit replaces it rather than being added
  // to a full two-character text.
  EXPECT_EQ(EditorSelection(), (ui::Selection{0, 1}));
  EXPECT_EQ(model_.focus(), IDC_CELL_EDITOR);
  EXPECT_TRUE(Key(ui::KEY_END, true));
  EXPECT_EQ(Focus(), (ui::CellPos{21, 8}));
  EXPECT_EQ(EditorText(), "E7");  // 999 = 0x3E7
  // Typing goes on at the byte the keys chose.
  Type('4');
  // The second digit lands only if the view made room for it after the first: with a bare caret
  // behind the 4 of "47", the text would grow to "427" and Type would drop the key.
  Type('2');
  EXPECT_EQ(WorkingByte(999), 0x42);
}

TEST_F(HexKeysTest, KeysElsewhereOrDuringATransferMoveNothing) {
  model_.setFocus(IDC_CHIP_TYPE);
  // False leaves the key to the control that has the focus, here the chip type.
  EXPECT_FALSE(Key(ui::KEY_DOWN));
  EXPECT_EQ(FocusByte(), 0u);
  model_.setFocus(IDC_HEX_GRID);
  host_.burning = true;
  // During a burn a navigation key is still taken, though it moves nothing; a key that does not
  // navigate is refused as usual.
  EXPECT_TRUE(Key(ui::KEY_END, true));
  EXPECT_EQ(FocusByte(), 0u);
  EXPECT_EQ(view_.TopRow(), 0u);
  EXPECT_FALSE(Key(ui::KEY_A));
}

}  // namespace
}  // namespace brevix::app
