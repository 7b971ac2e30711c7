// The real Qt window, offscreen, made larger: resized to 1600 x 1000 it
// shows more rows, the bar and the page keys count them, the widgets stand
// where the model puts them; maximized and restored it follows again, and
// it never becomes smaller than it opened. Saves main-window-grown.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include "app/hexview/hex_text.h"
#include "app/hexview/hex_view.h"
#include "app/window/dialog_template.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"
#include "platform/ui/qt/window_view.h"
#include "tests/app/app_test_support.h"
#include "tests/app/gui_steps.h"
#include "tests/app/window_shows.h"

namespace brevix::app {
namespace {

using Steps = testing::GuiSteps;
using testing::AppTest;
using testing::ScreenshotPath;

constexpr std::uint64_t kImageRows = 4096;  // 64 KiB

ui::qt::WindowView* MainView() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* view = qobject_cast<ui::qt::WindowView*>(widget);
    if (view != nullptr && view->isVisible()) return view;
  }
  return nullptr;
}

QWidget* Widget(int id) {
  ui::qt::WindowView* view = MainView();
  return view != nullptr ? view->controlWidget(id) : nullptr;
}

// A firmware-like image: a header text, code-like bytes, then erased space
// with a table near its end.
std::vector<std::uint8_t> FirmwareImage() {
  std::vector<std::uint8_t> image(kImageRows * kRowBytes, 0xFF);
  const std::string header = "QARM_Brevix sample image 0123456789 !\"#$%&'()*+,-./:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::copy(header.begin(), header.end(), image.begin());
  for (std::size_t i = 0x60; i < 0x300; ++i) image[i] = static_cast<std::uint8_t>((i * 37 + (i >> 3)) & 0xFF);
  for (std::size_t i = 0; i < 0x100; ++i) image[0xF000 + i] = static_cast<std::uint8_t>(i);
  return image;
}

// Rows that fit a grid of this height: the sunken edge and the header row off.
int RowsFitting(int gridHeight) { return (gridHeight - 2 * ui::kGridFrame) / kRowHeight - 1; }

QLabel* LabelWithText(const char* text) {
  ui::qt::WindowView* view = MainView();
  if (view == nullptr) return nullptr;
  for (QLabel* label : view->clientArea()->findChildren<QLabel*>()) {
    if (label->text() == QString::fromUtf8(text)) return label;
  }
  return nullptr;
}

class WindowGrowsGuiTest : public AppTest {};

TEST_F(WindowGrowsGuiTest, ResizedMaximizedAndRestoredTheWindowShowsTheRowsThatFit) {
  InsertChip(2097152);
  WriteFile("bios.bin", FirmwareImage());
  StartupProducts products = LoadDeviceLibrary();
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);
  CProgrammerDlg dialog(products);
  ASSERT_TRUE(dialog.Create());
  ui::WindowModel& model = dialog.Model();
  const platform::WindowHandle window = dialog.Handle();
  auto bar = [] { return qobject_cast<QScrollBar*>(Widget(IDC_HEX_SCROLL)); };
  auto client = [] { return MainView()->clientArea()->size(); };
  auto shown = [&dialog] { return dialog.HexView().ShownRows(); };
  auto topRow = [&model] { return testing::ShownTopRow(model); };
  // The model, the hex view and the widgets all agree on the size shown.
  auto settledAt = [&](QSize size) {
    const ui::WindowInfo w = model.window();
    const std::optional<ui::Rect> grid = model.rect(IDC_HEX_GRID);
    return MainView() != nullptr && client() == size && w.clientWidth == size.width() &&
           w.clientHeight == size.height() && grid && shown() == RowsFitting(grid->h) &&
           bar()->maximum() == static_cast<int>(kImageRows) - shown() && Widget(IDC_HEX_GRID)->height() == grid->h;
  };
  auto focusGrid = [&] { QTest::mouseClick(Widget(IDC_HEX_GRID), Qt::LeftButton, {}, QPoint(90, 30)); };
  const QSize opened(kMainWindowWidth, kMainWindowHeight);
  int grownRows = 0;

  Steps steps;
  steps.Add("window shown", [&] { return MainView() != nullptr && bar() != nullptr; }, [&] {
    EXPECT_TRUE(MainView()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(client(), opened);
    ASSERT_EQ(dialog.OpenImage(Path("bios.bin"), true), 1);
  });
  steps.Add("image shown", [&] { return bar()->maximum() == static_cast<int>(kImageRows) - kPageRows; }, [&] {
    MainView()->resize(1600, 1000);
  });
  steps.Add("grown to 1600 x 1000", [&] { return MainView()->size() == QSize(1600, 1000) && settledAt(client()); },
            [&] {
              grownRows = shown();
              EXPECT_GT(grownRows, kPageRows + 20);
              EXPECT_EQ(model.cellText(IDC_HEX_GRID, grownRows, 0),
                        HexAddressText(static_cast<std::uint64_t>(grownRows - 1) * kRowBytes));
              // Widgets stand where the model says, the labels without ids too.
              for (int id : {IDC_STATUS, IDC_TRANSFER_TIME, IDC_SUM_CODE, IDC_CHIP_TYPE, IDC_PICTURE, IDC_AUTO}) {
                const ui::Rect r = *model.rect(id);
                EXPECT_EQ(Widget(id)->geometry(), QRect(r.x, r.y, r.w, r.h)) << id;
              }
              const ui::Rect time = *model.rect(IDC_TRANSFER_TIME);
              EXPECT_EQ(time.x + time.w, client().width() - 10);
              EXPECT_EQ(time.y + time.h, client().height() - 8);
              QLabel* sumLabel = LabelWithText("SCode:");
              ASSERT_NE(sumLabel, nullptr);
              EXPECT_EQ(sumLabel->y(), model.rect(IDC_SUM_CODE)->y);
              EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath("main-window-grown.png")));
              focusGrid();
              testing::SendKey(Widget(IDC_HEX_GRID), Qt::Key_PageDown);
            });
  steps.Add("a page of the rows shown down", [&] { return topRow() == static_cast<std::uint64_t>(grownRows); }, [&] {
    EXPECT_EQ(bar()->value(), grownRows);
    testing::SendKey(Widget(IDC_HEX_GRID), Qt::Key_End, Qt::ControlModifier);
  });
  steps.Add("at the end, the last page full", [&] { return topRow() == kImageRows - static_cast<std::uint64_t>(grownRows); },
            [&] {
              EXPECT_EQ(model.focusCell(IDC_HEX_GRID), (ui::CellPos{grownRows, 16}));
              EXPECT_EQ(bar()->value(), bar()->maximum());
              MainView()->showMaximized();
            });
  // The offscreen screen is smaller than 1600 x 1000: maximized is its size.
  steps.Add("maximized",
            [&] { return MainView()->isMaximized() && MainView()->size() != QSize(1600, 1000) && settledAt(client()); },
            [&] {
              EXPECT_GE(client().width(), opened.width());
              EXPECT_GE(client().height(), opened.height());
              EXPECT_EQ(model.focusCell(IDC_HEX_GRID), (ui::CellPos{shown(), 16}));
              MainView()->showNormal();
              MainView()->resize(300, 200);
            });
  steps.Add("never smaller than it opened", [&] { return !MainView()->isMaximized() && settledAt(opened); }, [&] {
    EXPECT_EQ(shown(), kPageRows);
    EXPECT_EQ(topRow(), kImageRows - kPageRows);
    EXPECT_EQ(model.focusCell(IDC_HEX_GRID), (ui::CellPos{kPageRows, 16}));
    platform::postMessage(window, ui::UI_CLOSE, 0, 0);
  });
  steps.Start([window] { platform::postMessage(window, ui::UI_CLOSE, 0, 0); });
  dialog.DoModal();
  EXPECT_EQ(steps.Failed(), "");
}

}  // namespace
}  // namespace brevix::app
