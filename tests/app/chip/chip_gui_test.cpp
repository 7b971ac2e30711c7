// The real Qt window, offscreen, used the way a new user would: open an
// image (Ctrl+O), Auto (F9) with its progress bar, Read (F7), then save the
// "chip dates" under a name (Ctrl+S). Saves a screenshot of each state into
// BREVIX_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/services/prefs.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "app/startup/startup.h"
#include "tests/app/chip/chip_test_support.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::Bytes;
using testing::k2M;
using testing::Pattern;
using testing::TextTrigger;

constexpr auto kStepTimeout = std::chrono::seconds(20);
constexpr auto kHoldTimeout = std::chrono::seconds(10);

std::string ScreenshotPath(const std::string& name) {
  std::filesystem::create_directories(BREVIX_SCREENSHOT_DIR);
  return std::string(BREVIX_SCREENSHOT_DIR) + "/" + name;
}

template <typename Widget>
Widget* Shown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<Widget*>(widget); found != nullptr && found->isVisible()) return found;
  }
  return nullptr;
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds the worker at one progress text until the GUI thread has looked.
class ProgressHold {
 public:
  void Hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.wait_for(lock, kHoldTimeout, [this] { return released_; });
  }
  bool Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// Steps that each wait for a condition, then act; run from a timer on the
// GUI thread, so they also run inside the nested loops of dialogs.
class Script {
 public:
  void Add(std::string what, std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(what), std::move(ready), std::move(act)});
  }
  void Start(std::function<void()> abort) {
    abort_ = std::move(abort);
    deadline_ = std::chrono::steady_clock::now() + kStepTimeout;
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(50);
  }
  const std::string& Failed() const { return failed_; }

 private:
  struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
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

// Pressed from a fresh timer event: a key that opens a dialog runs its
// nested loop there, and the script's own timer keeps ticking.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTimer::singleShot(0, qApp, [key, modifiers] {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Shown<QMainWindow>();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
  });
}

// The whole path put into the name field at once, then Return: selectFile()
// and typing key by key both race with the dialog's folder model, which
// loads in the background and completes or navigates as the text changes.
void ChooseFile(const std::string& path) {
  QFileDialog* dialog = Shown<QFileDialog>();
  ASSERT_NE(dialog, nullptr);
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setCompleter(nullptr);
  name->setText(QString::fromStdString(path));
  QTest::keyClick(name, Qt::Key_Return);
}

// Whether the file dialog has gone; while it stays (the folder model took
// the text back), the path goes in again.
bool Chosen(const std::string& path) {
  if (Shown<QFileDialog>() == nullptr) return true;
  ChooseFile(path);
  return false;
}

class ChipGuiTest : public AppTest {};

TEST_F(ChipGuiTest, OpenAutoReadAndSaveTheChipDates) {
  WriteProductData();
  WriteFile(kPreferenceFileName, {kNotifySoundOn});
  InsertChip(k2M);
  const Bytes image = Pattern(k2M, 7);
  WriteFile("firmware.bin", image);
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);

  Script script;
  ProgressHold hold;
  std::string fileNameAfterSave;
  StartupOptions options;
  options.runWindow = [&](CProgrammerDlg& dialog) {
    ASSERT_TRUE(dialog.Create());
    ui::WindowModel& model = dialog.Model();
    auto status = [&model] { return model.text(IDC_STATUS); };
    auto shot = [&model](const char* file) {
      QApplication::processEvents();
      EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath(file)));
    };
    // Made once the view watches the model, so the view has the text first.
    std::optional<TextTrigger> midway;
    const platform::WindowHandle window = dialog.Handle();

    script.Add("detection", [&] { return status() == "device connected，find2MBchip"; }, [&] {
      midway.emplace(model, IDC_PROGRESS, "burned50%", [&hold] { hold.Hold(); });
      shot("chip-1-detected.png");
      Press(Qt::Key_O, Qt::ControlModifier);
    });
    script.Add("open dialog", [] { return Shown<QFileDialog>() != nullptr; }, [&] { ChooseFile(Path("firmware.bin")); });
    // The name, not the status: a quiet detection may write over "Open success".
    script.Add("image opened", [&] { return Chosen(Path("firmware.bin")) && model.text(IDC_FILE_NAME) == "firmware.bin"; }, [&] {
      shot("chip-2-opened.png");
      Press(Qt::Key_F9);
    });
    script.Add("auto halfway", [&] { return hold.Held(); }, [&] {
      EXPECT_TRUE(model.isVisibleControl(IDC_PROGRESS));
      shot("chip-3-auto-progress.png");
      hold.Release();
    });
    script.Add("auto success", [&] { return status() == "auto success..."; }, [&] {
      shot("chip-4-auto-success.png");
      EXPECT_EQ(ReadBytes(Path("chip.bin")), image);
      Press(Qt::Key_F7);
    });
    script.Add("read success", [&] { return status() == "read success！"; }, [&] {
      shot("chip-5-chip-dates.png");
      EXPECT_EQ(model.text(IDC_FILE_NAME), "chip dates");
      Press(Qt::Key_S, Qt::ControlModifier);
    });
    script.Add("save dialog", [] { return Shown<QFileDialog>() != nullptr; }, [&] { ChooseFile(Path("saved.bin")); });
    script.Add("saved", [&] { return Chosen(Path("saved.bin")) && status() == "file saved..."; }, [&] {
      shot("chip-6-saved.png");
      fileNameAfterSave = model.text(IDC_FILE_NAME);
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    script.Start([&hold, window] {
      hold.Release();
      if (QMessageBox* box = Shown<QMessageBox>()) box->reject();
      if (QFileDialog* files = Shown<QFileDialog>()) files->reject();
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    dialog.DoModal();
  };
  CProgrammerApp app(options);
  ASSERT_EQ(app.InitInstance(), StartupOutcome::WindowRan);
  EXPECT_EQ(script.Failed(), "");
  EXPECT_EQ(fileNameAfterSave, "saved.bin");
  EXPECT_EQ(ReadBytes(Path("saved.bin")), ReadBytes(Path("chip.bin")));
  EXPECT_EQ(ReadBytes(Path("saved.bin")), image);
}

}  // namespace
}  // namespace brevix::app
