// The hex view's mouse and keys in the real Qt window, offscreen, and the
// faces it is drawn in: a press and release over different cells, arrow
// and page keys in scan and edit mode, a fixed-pitch face for the hex text
// and a Song face for the Chinese texts. The grid with letters that a Song
// face draws alike ("l1", "O0") is saved as hex-fonts.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "app/hexview/hex_view.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/app/gui_steps.h"
#include "tests/app/window_shows.h"
#include "platform/ui/qt/grid_widget.h"
#include "platform/ui/qt/qt_session.h"
#include "platform/ui/qt/window_view.h"
#include "platform/ui/window_host.h"

namespace brevix::app {
namespace {

using testing::ScreenshotPath;

using testing::AppTest;
using testing::GuiSteps;
using testing::ShownTopLevel;

ui::qt::WindowView* MainView() { return qobject_cast<ui::qt::WindowView*>(ShownTopLevel<QMainWindow>()); }

QWidget* Widget(int id) {
  ui::qt::WindowView* view = MainView();
  return view != nullptr ? view->controlWidget(id) : nullptr;
}

// The centre of a grid cell in the grid widget's coordinates.
QPoint CellCentre(const ui::WindowModel& model, int row, int col) {
  const ui::Rect r = *model.cellRect(IDC_HEX_GRID, row, col);
  return QPoint(ui::qt::GridWidget::kFrame + r.x + r.w / 4, ui::qt::GridWidget::kFrame + r.y + r.h / 2);
}

// The editor lies over this cell of the grid, as the user sees it.
bool EditorOver(const ui::WindowModel& model, int row, int col) {
  auto* editor = qobject_cast<QLineEdit*>(Widget(IDC_CELL_EDITOR));
  QWidget* grid = Widget(IDC_HEX_GRID);
  if (editor == nullptr || grid == nullptr || !editor->isVisible()) return false;
  const QPoint centre = grid->mapTo(MainView()->clientArea(), CellCentre(model, row, col));
  return editor->geometry().contains(centre);
}

bool HasFace(const char* face) { return QFontDatabase::families().contains(QString::fromLatin1(face)); }

class HexInputGuiTest : public AppTest {};

TEST_F(HexInputGuiTest, MouseAndKeysMoveTheFocusAndTheEditorFollows) {
  InsertChip(2097152);
  std::vector<std::uint8_t> image(1000, 0x20);
  const std::string letters = "Hello l1 O0 Il|1 Cancel";
  std::copy(letters.begin(), letters.end(), image.begin());
  WriteFile("image.bin", image);
  StartupProducts products = LoadDeviceLibrary();
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);
  CProgrammerDlg dialog(products);
  ASSERT_TRUE(dialog.Create());
  ui::WindowModel& model = dialog.Model();
  auto topRow = [&model] { return testing::ShownTopRow(model); };
  auto grid = [] { return Widget(IDC_HEX_GRID); };
  auto editor = [] { return qobject_cast<QLineEdit*>(Widget(IDC_CELL_EDITOR)); };
  auto focusIs = [&model](int row, int col) { return model.focusCell(IDC_HEX_GRID) == ui::CellPos{row, col}; };

  GuiSteps steps;
  steps.Add("window shown", [&] { return grid() != nullptr && grid()->isVisible(); },
            [&] { ASSERT_EQ(dialog.OpenImage(Path("image.bin"), true), 1); });
  steps.Add("image shown", [&] { return model.cellText(IDC_HEX_GRID, 1, 17).rfind("Hello", 0) == 0; }, [&] {
    auto* cells = qobject_cast<ui::qt::GridWidget*>(grid());
    if (HasFace("WenQuanYi Micro Hei Mono")) {
      EXPECT_EQ(QFontInfo(cells->cellFont()).family().toStdString(), "WenQuanYi Micro Hei Mono");
      EXPECT_EQ(QFontInfo(editor()->font()).family().toStdString(), "WenQuanYi Micro Hei Mono");
    }
    // Digits and letters take one width, so the columns of hex text line up.
    const QFontMetrics metrics(cells->cellFont());
    for (const QChar c : QStringLiteral("l1O0W")) EXPECT_EQ(metrics.horizontalAdvance(c), metrics.horizontalAdvance('F'));
    // Other text: Latin from the sans face, Chinese from the Song face.
    if (HasFace("DejaVu Sans") && HasFace("AR PL UMing CN")) {
      EXPECT_EQ(Widget(IDC_STATUS)->font().families(), QStringList({"DejaVu Sans", "AR PL UMing CN"}));
    }
    EXPECT_TRUE(grid()->grab().save(QString::fromStdString(ScreenshotPath("hex-fonts.png")), "PNG"));
    QTest::mouseClick(grid(), Qt::LeftButton, {}, CellCentre(model, 1, 1));
  });
  // Scan mode: the keys move the focus mark, the page keys turn the page.
  steps.Add("grid focused", [&] { return grid()->hasFocus() && focusIs(1, 1); }, [&] {
    QTest::keyClick(grid(), Qt::Key_Right);
    QTest::keyClick(grid(), Qt::Key_Down);
  });
  steps.Add("moved by the arrows", [&] { return focusIs(2, 2); }, [&] { QTest::keyClick(grid(), Qt::Key_PageDown); });
  steps.Add("a page down", [&] {
    auto* bar = qobject_cast<QScrollBar*>(Widget(IDC_HEX_SCROLL));
    return topRow() == 21 && bar->value() == 21 && focusIs(2, 2);
  }, [&] { QTest::keyClick(grid(), Qt::Key_Home, Qt::ControlModifier); });
  steps.Add("back at the first byte", [&] { return topRow() == 0 && focusIs(1, 1); },
            [&] { QTest::mouseClick(Widget(IDC_EDIT_MODE), Qt::LeftButton); });
  // Edit mode: the editor follows the keys.
  steps.Add("editor over 1,1", [&] { return testing::ShownEditMode(model) == true && EditorOver(model, 1, 1) && editor()->hasFocus(); },
            [&] { QTest::keyClick(editor(), Qt::Key_Right); });
  steps.Add("editor moved right", [&] { return EditorOver(model, 1, 2) && editor()->text() == "65"; },
            [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); });
  steps.Add("editor moved down", [&] { return EditorOver(model, 2, 2) && editor()->hasFocus(); },
            [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right); });
  steps.Add("and right again", [&] { return EditorOver(model, 2, 3) && editor()->hasFocus(); }, [&] {
    // Pressed on one cell, released on another.
    QTest::mousePress(grid(), Qt::LeftButton, {}, CellCentre(model, 3, 4));
    QTest::mouseRelease(grid(), Qt::LeftButton, {}, CellCentre(model, 5, 9));
  });
  steps.Add("editor over the pressed cell", [&] { return focusIs(3, 4) && EditorOver(model, 3, 4); }, [&] {
    // Released off the grid altogether.
    QTest::mousePress(grid(), Qt::LeftButton, {}, CellCentre(model, 2, 6));
    QTest::mouseRelease(grid(), Qt::LeftButton, {}, QPoint(-30, -30));
  });
  steps.Add("editor follows again", [&] { return focusIs(2, 6) && EditorOver(model, 2, 6); },
            [&] { ui::windowHost().endModal(model, ui::IDOK); });
  steps.Start([&] { ui::windowHost().endModal(model, ui::IDCANCEL); });
  EXPECT_EQ(dialog.DoModal(), ui::IDOK);
  EXPECT_EQ(steps.Failed(), "");
}

// Keys that come in one burst, before the window has handled any of them
// (as xdotool, a paste tool or a barcode scanner sends them), are all
// typed, in order: "7A5" on two bytes 00 gives 7A and 50.
TEST_F(HexInputGuiTest, DigitsTypedInOneBurstAreAllWritten) {
  InsertChip(2097152);
  WriteFile("image.bin", std::vector<std::uint8_t>(64, 0x00));
  StartupProducts products = LoadDeviceLibrary();
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);
  CProgrammerDlg dialog(products);
  ASSERT_TRUE(dialog.Create());
  ui::WindowModel& model = dialog.Model();
  auto grid = [] { return Widget(IDC_HEX_GRID); };
  auto editor = [] { return qobject_cast<QLineEdit*>(Widget(IDC_CELL_EDITOR)); };

  GuiSteps steps;
  steps.Add("window shown", [&] { return grid() != nullptr && grid()->isVisible(); }, [&] {
    ASSERT_EQ(dialog.OpenImage(Path("image.bin"), true), 1);
    QTest::mouseClick(Widget(IDC_EDIT_MODE), Qt::LeftButton);
  });
  steps.Add("edit mode", [&] { return testing::ShownEditMode(model) == true; },
            [&] { QTest::mouseClick(grid(), Qt::LeftButton, {}, CellCentre(model, 1, 1)); });
  steps.Add("editor over 1,1", [&] { return EditorOver(model, 1, 1) && editor()->hasFocus(); },
            // All three keys before the window handles anything.
            [&] { QTest::keyClicks(editor(), "7A5"); });
  steps.Add("all three digits written", [&] {
    return model.cellText(IDC_HEX_GRID, 1, 1) == "7A" && model.cellText(IDC_HEX_GRID, 1, 2) == "50" &&
           EditorOver(model, 1, 2) && editor()->text() == "50";
  }, [&] { ui::windowHost().endModal(model, ui::IDOK); });
  steps.Start([&] { ui::windowHost().endModal(model, ui::IDCANCEL); });
  EXPECT_EQ(dialog.DoModal(), ui::IDOK);
  EXPECT_EQ(steps.Failed(), "") << "cells " << model.cellText(IDC_HEX_GRID, 1, 1) << " "
                                << model.cellText(IDC_HEX_GRID, 1, 2);
}

}  // namespace
}  // namespace brevix::app
