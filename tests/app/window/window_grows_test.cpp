// The main window made larger by the user, headless: the grid and the
// scroll bar take the height, what lies under them moves down, the bottom
// line takes the width, the buttons keep their places, and the hex view
// shows the rows that fit. Back at its first size it is as it opened.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/hexview/hex_view.h"
#include "app/window/dialog_template.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"
#include "tests/app/app_test_support.h"
#include "tests/app/chip/chip_test_support.h"
#include "tests/app/window_shows.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::Pattern;
using testing::WindowDriver;

constexpr int kWider = 800;
constexpr int kTaller = 444;  // 24 rows and 12 spare pixels

class WindowGrowsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    InsertChip(2097152);
    products_ = LoadDeviceLibrary();
    window_ = std::make_unique<WindowDriver>(products_);
    ASSERT_TRUE(window_->Create());
    ASSERT_TRUE(window_->WaitIdle());
  }
  void TearDown() override {
    window_.reset();
    AppTest::TearDown();
  }
  ui::WindowModel& Model() { return window_->Model(); }

  // What the view does when the user drags the window's edge.
  void UserResize(int width, int height) {
    Model().setClientSize(width, height);
    const ui::WindowInfo w = Model().window();
    platform::postMessage(window_->Dialog().Handle(), ui::UI_SIZE, 0, ui::packSize(w.clientWidth, w.clientHeight));
    window_->Pump();
  }
  // Every control's place, the labels by their text.
  std::map<std::string, ui::Rect> Places() {
    std::map<std::string, ui::Rect> places;
    for (const ui::Control& c : Model().controls()) {
      places[c.id == ui::kStaticId ? c.text : std::to_string(c.id)] = c.rect;
    }
    return places;
  }
  static std::string Id(int id) { return std::to_string(id); }

  StartupProducts products_;
  std::unique_ptr<WindowDriver> window_;
};

TEST_F(WindowGrowsTest, OpensResizableAtItsSmallestSize) {
  const ui::WindowInfo w = Model().window();
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(w.clientWidth, kMainWindowWidth);
  EXPECT_EQ(w.clientHeight, kMainWindowHeight);
  EXPECT_EQ(w.minClientWidth, kMainWindowWidth);
  EXPECT_EQ(w.minClientHeight, kMainWindowHeight);
  EXPECT_EQ(window_->Dialog().HexView().ShownRows(), kPageRows);
  UserResize(kMainWindowWidth - 200, kMainWindowHeight - 100);
  EXPECT_EQ(Model().window().clientWidth, kMainWindowWidth);
  EXPECT_EQ(Model().window().clientHeight, kMainWindowHeight);
}

TEST_F(WindowGrowsTest, EachControlFollowsAsItsPlaceSays) {
  const std::map<std::string, ui::Rect> before = Places();
  UserResize(kMainWindowWidth + kWider, kMainWindowHeight + kTaller);
  const std::map<std::string, ui::Rect> after = Places();
  ASSERT_EQ(after.size(), before.size());

  auto moved = [](ui::Rect r, int dx, int dy, int dw, int dh) { return ui::Rect{r.x + dx, r.y + dy, r.w + dw, r.h + dh}; };
  // Beside and above the grid nothing moves.
  for (int id : {IDC_PATH, IDC_OPEN, IDC_SAVE, IDC_AUTO, IDC_ERASE, IDC_BURN, IDC_VERIFY, IDC_READ, IDC_EMPTY_CHECK, IDC_DETECT,
                 IDC_MODLOG}) {
    EXPECT_EQ(after.at(Id(id)), before.at(Id(id))) << id;
  }
  EXPECT_EQ(after.at(Id(IDC_HEX_GRID)), moved(before.at(Id(IDC_HEX_GRID)), 0, 0, 0, kTaller));
  EXPECT_EQ(after.at(Id(IDC_HEX_SCROLL)), moved(before.at(Id(IDC_HEX_SCROLL)), 0, 0, 0, kTaller));
  // Under the grid everything moves down, the labels too.
  for (const std::string& below : {Id(IDC_CHIP_TYPE), Id(IDC_CHIP_CAPACITY), Id(IDC_EDIT_MODE), Id(IDC_CHIP_NAME),
                                   Id(IDC_FILE_NAME), Id(IDC_SUM_CODE), Id(IDC_FILE_SIZE), Id(IDC_PICTURE),
                                   std::string("type:"), std::string("capa："), std::string("SCode:"),
                                   std::string("FCapa:")}) {
    EXPECT_EQ(after.at(below), moved(before.at(below), 0, kTaller, 0, 0)) << below;
  }
  // The bottom line: the status line and the progress bar over it widen,
  // the time text stays at the right end.
  EXPECT_EQ(after.at(Id(IDC_STATUS)), moved(before.at(Id(IDC_STATUS)), 0, kTaller, kWider, 0));
  EXPECT_EQ(after.at(Id(IDC_PROGRESS)), after.at(Id(IDC_STATUS)));
  EXPECT_EQ(after.at(Id(IDC_TRANSFER_TIME)), moved(before.at(Id(IDC_TRANSFER_TIME)), kWider, kTaller, 0, 0));
  const ui::Rect time = after.at(Id(IDC_TRANSFER_TIME));
  EXPECT_EQ(time.x + time.w, kMainWindowWidth + kWider - 10);
  // The grid's rows fill its height but for the spare pixels.
  EXPECT_EQ(window_->Dialog().HexView().ShownRows(), kPageRows + kTaller / kRowHeight);
  const ui::Rect grid = after.at(Id(IDC_HEX_GRID));
  const std::optional<ui::Rect> lastRow = Model().cellRect(IDC_HEX_GRID, kPageRows + kTaller / kRowHeight, 0);
  ASSERT_TRUE(lastRow);
  EXPECT_LE(lastRow->y + lastRow->h + 2 * ui::kGridFrame, grid.h);
  EXPECT_GT(lastRow->y + lastRow->h + kRowHeight + 2 * ui::kGridFrame, grid.h);

  UserResize(kMainWindowWidth, kMainWindowHeight);
  EXPECT_EQ(Places(), before);
  EXPECT_EQ(window_->Dialog().HexView().ShownRows(), kPageRows);
}

// The image open, the window maximized: the keys page by the rows shown.
TEST_F(WindowGrowsTest, AnOpenImagePagesByTheRowsShown) {
  WriteFile("a.bin", Pattern(30000));  // 1875 rows
  ASSERT_EQ(window_->Dialog().OpenImage(Path("a.bin"), true), 1);
  UserResize(kMainWindowWidth + kWider, kMainWindowHeight + kTaller);
  const int rows = kPageRows + kTaller / kRowHeight;
  EXPECT_EQ(Model().range(IDC_HEX_SCROLL)->max, 1875 - rows);
  EXPECT_EQ(Model().cellText(IDC_HEX_GRID, rows, 0), HexAddressText(static_cast<std::uint64_t>(rows - 1) * 16));
  Model().setFocusCell(IDC_HEX_GRID, 1, 1);
  Model().setFocus(IDC_HEX_GRID);
  EXPECT_TRUE(window_->Key(ui::KEY_PAGE_DOWN));
  EXPECT_EQ(testing::ShownTopRow(Model()), static_cast<std::uint64_t>(rows));
  EXPECT_TRUE(window_->Key(ui::KEY_END, ui::MOD_CONTROL));
  EXPECT_EQ(testing::ShownTopRow(Model()), static_cast<std::uint64_t>(1875 - rows));
  EXPECT_EQ(Model().focusCell(IDC_HEX_GRID), (ui::CellPos{rows, 16}));
}

}  // namespace
}  // namespace brevix::app
