// The hex view in the real Qt window, offscreen, driven by mouse, wheel and
// keys: open an image, scroll it with the bar's arrow, the thumb and the
// wheel, switch to edit mode, type over bytes, commit with Enter and save.
// Screenshots of the grid go to BREVIX_SCREENSHOT_DIR: hex-1-opened.png,
// hex-2-changed.png (the typed bytes red), hex-3-saved.png, and the whole
// window with the editor over a cell, hex-window-editing.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/hexview/hex_text.h"
#include "app/hexview/hex_view.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/app/gui_steps.h"
#include "tests/app/window_shows.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"
#include "platform/ui/qt/window_view.h"

namespace brevix::app {
namespace {

using Steps = testing::GuiSteps;
using testing::ScreenshotPath;

using testing::AppTest;

constexpr std::size_t kImageSize = 4096;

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

// The centre of a grid cell in the grid widget's coordinates (inside its frame).
QPoint CellCentre(const ui::WindowModel& model, int row, int col) {
  const ui::Rect r = *model.cellRect(IDC_HEX_GRID, row, col);
  return QPoint(r.x + 1 + r.w / 4, r.y + 1 + r.h / 2);
}

QRect ThumbRect(QScrollBar* bar) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

void Wheel(QWidget* target, int delta) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

class HexGuiTest : public AppTest {};

TEST_F(HexGuiTest, ScrollEditAndSaveInTheRealWindow) {
  InsertChip(2097152);
  std::vector<std::uint8_t> image(kImageSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(0x20 + i % 0x5F);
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
  const platform::WindowHandle window = dialog.Handle();
  auto grid = [] { return Widget(IDC_HEX_GRID); };
  auto bar = [] { return qobject_cast<QScrollBar*>(Widget(IDC_HEX_SCROLL)); };
  auto editor = [] { return qobject_cast<QLineEdit*>(Widget(IDC_CELL_EDITOR)); };
  auto shot = [&grid](const char* file) { EXPECT_TRUE(grid()->grab().save(QString::fromStdString(ScreenshotPath(file)), "PNG")); };
  auto colour = [&model](int row, int col) { return model.grid(IDC_HEX_GRID)->textColorOf(row, col); };
  // The editor shown and focused with this text and one digit selected.
  auto editorAt = [&editor](const char* text, int selected) {
    QLineEdit* e = editor();
    return e != nullptr && e->isVisible() && e->hasFocus() && e->text() == text && e->selectionStart() == selected &&
           e->selectedText().size() == 1;
  };
  const ui::Color red = ui::rgb(255, 0, 0);
  const ui::Color black = ui::rgb(0, 0, 0);

  Steps steps;
  steps.Add("window shown", [&] { return grid() != nullptr && grid()->isVisible() && bar() != nullptr; }, [&] {
    ASSERT_EQ(dialog.OpenImage(Path("image.bin"), true), 1);
  });
  steps.Add("image shown", [&] { return bar()->isEnabled() && bar()->maximum() == 256 - 21; }, [&] {
    shot("hex-1-opened.png");
    // The arrow at the bottom of the bar.
    QTest::mouseClick(bar(), Qt::LeftButton, {}, QPoint(bar()->width() / 2, bar()->height() - 4));
  });
  steps.Add("one row down by the arrow", [&] { return topRow() == 1 && bar()->value() == 1; }, [&] {
    const QRect thumb = ThumbRect(bar());
    QTest::mousePress(bar(), Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(bar(), thumb.center() + QPoint(0, 60));
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, thumb.center() + QPoint(0, 60));
  });
  steps.Add("thumb dragged down", [&] { return topRow() > 10 && bar()->value() == static_cast<int>(topRow()); },
            [&] {
              EXPECT_EQ(model.cellText(IDC_HEX_GRID, 1, 0), HexAddressText(static_cast<std::uint64_t>(bar()->value()) * 16));
              QTest::mouseClick(grid(), Qt::LeftButton, {}, CellCentre(model, 3, 3));
            });
  std::uint64_t topBeforeWheel = 0;
  steps.Add("grid focused", [&] { return model.focus() == IDC_HEX_GRID && model.focusCell(IDC_HEX_GRID); }, [&] {
    topBeforeWheel = topRow();
    Wheel(grid(), 120);
  });
  steps.Add("wheel up one row", [&] { return topRow() == topBeforeWheel - 1; }, [&] {
    Wheel(grid(), -120);
  });
  steps.Add("wheel down one row", [&] { return topRow() == topBeforeWheel; }, [&] {
    bar()->triggerAction(QAbstractSlider::SliderToMinimum);
    for (int i = 0; i < static_cast<int>(topBeforeWheel); ++i) bar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  });
  steps.Add("back at the top", [&] { return topRow() == 0; }, [&] {
    QTest::mouseClick(Widget(IDC_EDIT_MODE), Qt::LeftButton);
  });
  steps.Add("edit mode", [&] { return testing::ShownEditMode(model) == true; }, [&] {
    QTest::mouseClick(grid(), Qt::LeftButton, {}, CellCentre(model, 1, 2));
  });
  steps.Add("editor over 1,2", [&] { return editorAt("21", 0); }, [&] { QTest::keyClick(editor(), Qt::Key_A); });
  steps.Add("first digit written", [&] { return editorAt("A1", 1) && colour(1, 2) == red; },
            [&] { QTest::keyClick(editor(), Qt::Key_B); });
  steps.Add("moved on to 1,3", [&] { return editorAt("22", 0) && model.cellText(IDC_HEX_GRID, 1, 2) == "AB"; },
            [&] { QTest::keyClick(editor(), Qt::Key_C); });
  steps.Add("second byte's first digit", [&] { return editorAt("C2", 1); }, [&] {
    EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath("hex-window-editing.png")));
    QTest::keyClick(editor(), Qt::Key_Return);
  });
  steps.Add("Enter committed", [&] { return !editor()->isVisible() && model.text(IDC_STATUS) == "date no change"; },
            [&] {
              EXPECT_EQ(colour(1, 2), red);
              EXPECT_EQ(colour(1, 3), red);
              EXPECT_EQ(colour(1, 4), black);
              shot("hex-2-changed.png");
              QWidget* focused = QApplication::focusWidget();
              QTest::keyClick(focused != nullptr ? focused : grid(), Qt::Key_S, Qt::ControlModifier);
            });
  steps.Add("saved", [&] { return !model.isEnabled(IDC_SAVE) && colour(1, 2) == black && colour(1, 3) == black; },
            [&] {
              shot("hex-3-saved.png");
              platform::postMessage(window, ui::UI_CLOSE, 0, 0);
            });
  steps.Start([window] { platform::postMessage(window, ui::UI_CLOSE, 0, 0); });
  dialog.DoModal();
  EXPECT_EQ(steps.Failed(), "");

  std::ifstream in(Path("image.bin"), std::ios::binary);
  const std::vector<std::uint8_t> saved(std::istreambuf_iterator<char>(in), {});
  std::vector<std::uint8_t> expected = image;
  expected[1] = 0xAB;
  expected[2] = 0xC2;
  EXPECT_EQ(saved, expected);
}

}  // namespace
}  // namespace brevix::app
