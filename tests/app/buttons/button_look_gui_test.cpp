// The main window's owner-drawn buttons and the About box in the real Qt
// view, offscreen: the looks at rest, hovered, pressed, checked and
// disabled, the hover sound, and screenshots of each into
// BREVIX_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/services/about.h"
#include "app/window/dialog_template.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/app/gui_steps.h"
#include "platform/ui/qt/icon_button.h"
#include "platform/ui/qt/qt_session.h"
#include "platform/ui/qt/window_view.h"
#include "platform/ui/window_host.h"

namespace brevix::app {
namespace {

using testing::ScreenshotPath;

using testing::AppTest;
using ui::qt::IconButton;

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

ui::qt::WindowView* ViewOf(const ui::WindowModel& model) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* view = qobject_cast<ui::qt::WindowView*>(widget);
    if (view != nullptr && &view->model() == &model) return view;
  }
  return nullptr;
}

QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

void Save(const QImage& image, const std::string& name, int zoom = 1) {
  const QImage shown = zoom == 1 ? image : image.scaled(image.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  EXPECT_TRUE(shown.save(QString::fromStdString(ScreenshotPath(name)), "PNG")) << name;
}

QColor Scheme(ui::SystemColor which) {
  const ui::Color c = ui::resolve(ui::systemColor(which));
  return QColor(c.r, c.g, c.b);
}

void Enter(QWidget* widget) {
  QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
  QApplication::sendEvent(widget, &enter);
  Settle();
}

void Leave(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
  Settle();
}

// The most saturated pixel of the icon beside the caption.
int IconSaturation(const QImage& button) {
  int most = 0;
  for (int y = 6; y < button.height() - 6; ++y) {
    for (int x = 4; x < 26; ++x) {
      const QColor c = button.pixelColor(x, y);
      most = std::max(most, std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}));
    }
  }
  return most;
}

class ButtonLookGuiTest : public AppTest {};

TEST_F(ButtonLookGuiTest, CommandButtonsCheckBoxAndAboutBox) {
  WriteProductData();
  InsertChip(2097152);
  WriteFile("zorn2.dll", {1});  // notify sounds on
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);
  ui::PrompterScope scripted(prompter_);  // sounds and boxes are recorded, not played

  StartupProducts products = LoadDeviceLibrary();
  CProgrammerDlg dialog(products);
  ASSERT_TRUE(dialog.Create()) << (Boxes().empty() ? std::string("no box") : Boxes().back().text);
  ui::WindowModel& model = dialog.Model();
  ASSERT_TRUE(ui::windowHost().showWindow(model));
  ASSERT_TRUE(dialog.Worker().WaitIdle(testing::kWaitMs));
  Settle();
  ui::qt::WindowView* view = ViewOf(model);
  ASSERT_NE(view, nullptr);
  auto* button = qobject_cast<IconButton*>(view->controlWidget(IDC_AUTO));
  ASSERT_NE(button, nullptr);
  const int w = button->width();
  const int h = button->height();
  const QRect column = view->controlWidget(IDC_OPEN)->geometry().united(view->controlWidget(IDC_MODLOG)->geometry())
                           .adjusted(-4, -4, 4, 4);
  auto shotColumn = [&](const std::string& file) { Save(view->clientArea()->grab(column).toImage(), file); };
  prompter_.clear();

  // At rest: no frame, the grained face.
  const QImage rest = Grab(button);
  shotColumn("buttons-rest.png");
  Save(rest, "button-auto-rest-x4.png", 4);
  EXPECT_NE(rest.pixelColor(0, 0), Scheme(ui::SystemColor::ButtonHighlight));
  EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath("main-window-buttons.png")));

  // Hovered: a raised frame over the lighter face, and the hover sound once per entry.
  Enter(button);
  ASSERT_TRUE(button->hovered());
  Enter(button);
  const QImage hover = Grab(button);
  shotColumn("buttons-hover.png");
  Save(hover, "button-auto-hover-x4.png", 4);
  EXPECT_EQ(hover.pixelColor(0, 0), Scheme(ui::SystemColor::ButtonHighlight));
  EXPECT_EQ(hover.pixelColor(w - 1, h - 1), Scheme(ui::SystemColor::ButtonShadow));
  const auto sounds = prompter_.prompts();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].kind, ui::ScriptedPrompter::Kind::Sound);
  EXPECT_EQ(sounds[0].path, "sound/mouthsound.wav");
  // Row 2 beside the icon is all face: nowhere darker while hovered, and lighter in all.
  int darker = 0, restSum = 0, hoverSum = 0;
  for (int x = 30; x < w - 2; ++x) {
    const QColor a = rest.pixelColor(x, 2), b = hover.pixelColor(x, 2);
    darker += b.red() < a.red() || b.green() < a.green() || b.blue() < a.blue();
    restSum += a.red() + a.green() + a.blue();
    hoverSum += b.red() + b.green() + b.blue();
  }
  EXPECT_EQ(darker, 0);
  EXPECT_GT(hoverSum, restSum);

  // Pressed: a sunken frame, and face, icon and caption one pixel right and down.
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
  Settle();
  const QImage pressed = Grab(button);
  shotColumn("buttons-pressed.png");
  Save(pressed, "button-auto-pressed-x4.png", 4);
  EXPECT_EQ(pressed.pixelColor(0, 0), Scheme(ui::SystemColor::ButtonShadow));
  EXPECT_EQ(pressed.pixelColor(w - 1, h - 1), Scheme(ui::SystemColor::ButtonHighlight));
  int moved = 0;
  for (int y = 1; y < h - 2; ++y) {
    for (int x = 1; x < w - 2; ++x) moved += pressed.pixel(x + 1, y + 1) == hover.pixel(x, y);
  }
  EXPECT_EQ(moved, (w - 3) * (h - 3));
  // Released outside: no click, and leaving restores the rest look.
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));
  Leave(button);
  EXPECT_FALSE(button->hovered());
  EXPECT_EQ(Grab(button), rest);

  // The edit-mode check box has no frame, even hovered; checked keeps it pressed.
  auto* editMode = qobject_cast<IconButton*>(view->controlWidget(IDC_EDIT_MODE));
  ASSERT_NE(editMode, nullptr);
  const QImage editRest = Grab(editMode);
  Enter(editMode);
  EXPECT_EQ(Grab(editMode).pixelColor(0, 0), editRest.pixelColor(0, 0));
  Leave(editMode);
  model.setChecked(IDC_EDIT_MODE, true);
  Settle();
  const QImage editChecked = Grab(editMode);
  Save(editChecked, "edit-mode-checked-x4.png", 4);
  EXPECT_NE(editChecked, editRest);
  model.setChecked(IDC_EDIT_MODE, false);
  Settle();

  // Disabled Save: a greyed icon and no hover at all.
  auto* save = qobject_cast<IconButton*>(view->controlWidget(IDC_SAVE));
  auto* open = qobject_cast<IconButton*>(view->controlWidget(IDC_OPEN));
  ASSERT_TRUE(save != nullptr && open != nullptr);
  ASSERT_FALSE(save->isEnabled());
  prompter_.clear();
  Enter(save);
  EXPECT_FALSE(save->hovered());
  EXPECT_TRUE(prompter_.prompts().empty());
  const QImage disabled = Grab(save);
  Save(disabled, "button-save-disabled-x4.png", 4);
  EXPECT_GT(IconSaturation(Grab(open)), 80);
  EXPECT_LT(IconSaturation(disabled), 30);

  // The About box, shown beside the main window.
  CAboutDlg about(DefaultAboutSettings());
  about.Create();
  ASSERT_TRUE(ui::windowHost().showWindow(about.Model()));
  Settle();
  EXPECT_TRUE(ui::qt::saveWindowImage(about.Model(), ScreenshotPath("about-box.png")));
  ui::qt::WindowView* aboutView = ViewOf(about.Model());
  ASSERT_NE(aboutView, nullptr);
  EXPECT_EQ(aboutView->windowTitle().toStdString(), DefaultAboutSettings().maker);
  auto* mail = qobject_cast<QLabel*>(aboutView->controlWidget(IDC_ABOUT_MAIL));
  ASSERT_NE(mail, nullptr);
  EXPECT_TRUE(mail->text().contains("mailto:" + QString::fromStdString(DefaultAboutSettings().email)));
  ui::windowHost().closeWindow(about.Model());
  ui::windowHost().closeWindow(model);
  Settle();
}

}  // namespace
}  // namespace brevix::app
