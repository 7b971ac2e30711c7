#include "platform/ui/input_messages.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/drop_files.h"

namespace brevix::ui {
namespace {

TEST(InputMessages, TheBlockLiesAboveTheWindowsOwnUserMessages) {
  static_assert(UI_FIRST > platform::WM_USER + 1);  // WM_USER + 1 stays free for the grid's drop message
  EXPECT_LT(UI_SYS_COMMAND, UI_LAST);
}

TEST(InputMessages, PackedFieldsComeBackWithTheirSigns) {
  struct Case {
    int a, b, c, d;
  };
  const std::vector<Case> cases = {{0, 0, 0, 0}, {21, 16, 24, 17}, {-1, -1, -1, -1},
                                   {32767, -32768, 1, -2}, {1, 0, 0, 32767}};
  for (const Case& c : cases) {
    const LPARAM click = packCellClick(c.a, c.b, c.c, c.d);
    EXPECT_EQ(clickRow(click), c.a);
    EXPECT_EQ(clickCol(click), c.b);
    EXPECT_EQ(clickX(click), c.c);
    EXPECT_EQ(clickY(click), c.d);
    const LPARAM sel = packSelection(c.a, c.b);
    EXPECT_EQ(selectionStart(sel), c.a);
    EXPECT_EQ(selectionEnd(sel), c.b);
  }
  const LPARAM thumb = packScroll(SCROLL_THUMB_TRACK, 32767);
  EXPECT_EQ(scrollCode(thumb), SCROLL_THUMB_TRACK);
  EXPECT_EQ(scrollPosition(thumb), 32767);
}

TEST(DropFiles, AHandleServesItsPathsUntilReleasedOnce) {
  const DropHandle drop = makeDrop({"/tmp/a b.bin", "/tmp/芯片.rom"});
  const LPARAM param = dropToParam(drop);
  ASSERT_EQ(dropFromParam(param), drop);
  EXPECT_EQ(dropFileCount(drop), 2u);
  EXPECT_EQ(dropFileName(drop, 0), "/tmp/a b.bin");
  EXPECT_EQ(dropFileName(drop, 1), "/tmp/芯片.rom");
  EXPECT_EQ(dropFileName(drop, 2), "");
  EXPECT_TRUE(releaseDrop(drop));
  // A stale handle is looked up, not followed.
  EXPECT_FALSE(releaseDrop(drop));
  EXPECT_EQ(dropFileCount(drop), 0u);
  EXPECT_EQ(dropFileName(drop, 0), "");
  EXPECT_FALSE(releaseDrop(nullptr));
}

}  // namespace
}  // namespace brevix::ui
