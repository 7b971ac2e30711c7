// The real Qt window over the simulated programmer: the first detection,
// F5's chip box, and unplugging and replugging without user action. Saves
// a screenshot of each state into BREVIX_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/window/resource_ids.h"
#include "app/startup/startup.h"
#include "app/window/programmer_dlg.h"
#include "tests/app/app_test_support.h"
#include "tests/app/gui_steps.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"

namespace brevix::app {
namespace {

using Script = testing::GuiSteps;
using testing::ScreenshotPath;

using testing::AppTest;

// Hidden boxes are skipped, so the script can poll this for a box to appear. The result is null
// while none is visible and must be fetched anew in each step.
QMessageBox* ShownMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

QMainWindow* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<QMainWindow*>(widget);
    if (window != nullptr && window->isVisible()) return window;
  }
  return nullptr;
}

// Opens each popup of the menu bar and saves what it shows.
void SaveMenuImages() {
  if (QMainWindow* window = MainWindow()) {
    int index = 0;
    for (QAction* action : window->menuBar()->actions()) {
      QMenu* menu = action->menu();
      if (menu == nullptr) continue;
      // popup() returns at once, unlike exec(), so the loop goes on. The events processed next let
      // the menu be laid out and painted before it is grabbed.
      menu->popup(window->mapToGlobal(QPoint(0, 0)));
      QApplication::processEvents();
      // The index grows only for actions that have a menu, so the images are numbered from
      // app-menu-1.png without gaps.
      const std::string file = "app-menu-" + std::to_string(++index) + ".png";
      EXPECT_TRUE(menu->grab().save(QString::fromStdString(ScreenshotPath(file)), "PNG"));
      menu->hide();
    }
  }
}

class GuiSmokeTest : public AppTest {};

TEST_F(GuiSmokeTest, DetectsThenFollowsThePlugWithoutUserAction) {
  WriteProductData();
  InsertChip(2097152);
  // Qt keeps referring to argc and argv for as long as the application object lives, hence static
  // storage.
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);

  std::string chipBoxText;
  Script script;
  StartupOptions options;
  // Runs inside InitInstance() below. The script and the box text are declared outside it so that
  // they can be checked after the window has ended.
  options.runWindow = [&](CProgrammerDlg& dialog) {
    ASSERT_TRUE(dialog.Create());
    ui::WindowModel& model = dialog.Model();
    auto status = [&model] { return model.text(IDC_STATUS); };
    auto shot = [&model](const char* file) { EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath(file))); };
    const platform::WindowHandle window = dialog.Handle();

    script.Add("first quiet detection", [&] { return status() == "device connected，find2MBchip"; }, [&] {
      shot("app-1-detected.png");
      SaveMenuImages();
      // Without a focused widget the key goes to the main window itself.
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : MainWindow();
      ASSERT_NE(target, nullptr);
      QTest::keyClick(target, Qt::Key_F5);
    });
    script.Add("chip info box", [] { return ShownMessageBox() != nullptr; }, [&] {
      QMessageBox* box = ShownMessageBox();
      EXPECT_EQ(box->windowTitle().toStdString(), "chip info");
      // The text is copied while the box is up and compared only after the run. accept() then
      // closes the box so the detection can go on.
      chipBoxText = box->text().toStdString();
      EXPECT_TRUE(box->grab().save(QString::fromStdString(ScreenshotPath("app-2-chip-info.png")), "PNG"));
      box->accept();
    });
    // F5 leaves a status with spaces around 2MB and at the end; the quiet detection writes
    // "find2MBchip". The spacing tells the two apart.
    script.Add("reporting status", [&] { return status() == "device connected，find 2MB chip   "; }, [&] {
      Plug(false);
    });
    script.Add("unplug noticed", [&] { return status() == "device not connected..."; }, [&] {
      shot("app-3-unplugged.png");
      Plug(true);
    });
    // This is the same text as in the first step, so the unplugged status has to be seen in
    // between to prove a new detection.
    script.Add("replug noticed", [&] { return status() == "device connected，find2MBchip"; }, [&] {
      shot("app-4-replugged.png");
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    // An open box is rejected before the close is posted, so that it does not keep DoModal() from
    // returning.
    script.Start([window] {
      if (QMessageBox* box = ShownMessageBox()) box->reject();
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    dialog.DoModal();
  };
  CProgrammerApp app(options);
  ASSERT_EQ(app.InitInstance(), StartupOutcome::WindowRan);
  EXPECT_EQ(script.Failed(), "");
  // 2097152 bytes are 2 x 1048576, so 2MB, and times 8 that gives 16 Mbits.
  EXPECT_EQ(chipBoxText, "device connected，find     \r\nchip capa:2MB (16Mbits)\r\nW25X16  EF 30 15");
}

}  // namespace
}  // namespace brevix::app
