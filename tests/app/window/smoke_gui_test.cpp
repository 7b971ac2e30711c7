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
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"

namespace brevix::app {
namespace {

using testing::AppTest;

constexpr auto kStepTimeout = std::chrono::seconds(20);

std::string ScreenshotPath(const std::string& name) {
  std::filesystem::create_directories(BREVIX_SCREENSHOT_DIR);
  return std::string(BREVIX_SCREENSHOT_DIR) + "/" + name;
}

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
      menu->popup(window->mapToGlobal(QPoint(0, 0)));
      QApplication::processEvents();
      const std::string file = "app-menu-" + std::to_string(++index) + ".png";
      EXPECT_TRUE(menu->grab().save(QString::fromStdString(ScreenshotPath(file)), "PNG"));
      menu->hide();
    }
  }
}

// Steps that each wait for a condition, then act; run from a timer on the
// GUI thread, so they also run inside the message box's own event loop.
class Script {
 public:
  struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  void Add(std::string what, std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(what), std::move(ready), std::move(act)});
  }
  // Runs the steps; `abort` ends the window when one never became ready.
  void Start(std::function<void()> abort) {
    abort_ = std::move(abort);
    deadline_ = std::chrono::steady_clock::now() + kStepTimeout;
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(50);
  }
  std::size_t Done() const { return next_; }
  const std::string& Failed() const { return failed_; }

 private:
  void Tick() {
    if (next_ == steps_.size()) return;
    Step& step = steps_[next_];
    if (step.ready()) {
      ++next_;
      deadline_ = std::chrono::steady_clock::now() + kStepTimeout;
      step.act();
    } else if (std::chrono::steady_clock::now() > deadline_) {
      failed_ = step.what;
      next_ = steps_.size();
      abort_();
    }
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::function<void()> abort_;
  std::string failed_;
  QTimer timer_;
};

class GuiSmokeTest : public AppTest {};

TEST_F(GuiSmokeTest, DetectsThenFollowsThePlugWithoutUserAction) {
  WriteProductData();
  InsertChip(2097152);
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);

  std::string chipBoxText;
  Script script;
  StartupOptions options;
  options.runWindow = [&](CProgrammerDlg& dialog) {
    ASSERT_TRUE(dialog.Create());
    ui::WindowModel& model = dialog.Model();
    auto status = [&model] { return model.text(IDC_STATUS); };
    auto shot = [&model](const char* file) { EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath(file))); };
    const platform::WindowHandle window = dialog.Handle();

    script.Add("first quiet detection", [&] { return status() == "device connected，find2MBchip"; }, [&] {
      shot("app-1-detected.png");
      SaveMenuImages();
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : MainWindow();
      ASSERT_NE(target, nullptr);
      QTest::keyClick(target, Qt::Key_F5);
    });
    script.Add("chip info box", [] { return ShownMessageBox() != nullptr; }, [&] {
      QMessageBox* box = ShownMessageBox();
      EXPECT_EQ(box->windowTitle().toStdString(), "chip info");
      chipBoxText = box->text().toStdString();
      EXPECT_TRUE(box->grab().save(QString::fromStdString(ScreenshotPath("app-2-chip-info.png")), "PNG"));
      box->accept();
    });
    script.Add("reporting status", [&] { return status() == "device connected，find 2MB chip   "; }, [&] {
      Plug(false);
    });
    script.Add("unplug noticed", [&] { return status() == "device not connected..."; }, [&] {
      shot("app-3-unplugged.png");
      Plug(true);
    });
    script.Add("replug noticed", [&] { return status() == "device connected，find2MBchip"; }, [&] {
      shot("app-4-replugged.png");
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    script.Start([window] {
      if (QMessageBox* box = ShownMessageBox()) box->reject();
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    dialog.DoModal();
  };
  CProgrammerApp app(options);
  ASSERT_EQ(app.InitInstance(), StartupOutcome::WindowRan);
  EXPECT_EQ(script.Failed(), "");
  EXPECT_EQ(chipBoxText, "device connected，find     \r\nchip capa:2MB (16Mbits)\r\nW25X16  EF 30 15");
}

}  // namespace
}  // namespace brevix::app
