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
#include "tests/app/gui_steps.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"

namespace brevix::app {
namespace {

using Script = testing::GuiSteps;
using testing::ScreenshotPath;
using testing::PressLater;
using testing::ChooseFile;
using testing::Chosen;
using testing::ShownTopLevel;

using testing::AppTest;
using testing::Bytes;
using testing::k2M;
using testing::Pattern;
using testing::TextTrigger;

constexpr auto kHoldTimeout = std::chrono::seconds(10);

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
    // A command's last status comes before it has ended: the next key waits for both.
    auto ended = [&dialog, &status](const char* text) { return status() == text && dialog.Worker().IsIdle(); };
    auto shot = [&model](const char* file) {
      QApplication::processEvents();
      EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath(file)));
    };
    // Made once the view watches the model, so the view has the text first.
    std::optional<TextTrigger> midway;
    const platform::WindowHandle window = dialog.Handle();

    script.Add("detection", [&] { return ended("device connected，find2MBchip"); }, [&] {
      midway.emplace(model, IDC_PROGRESS, "burned50%", [&hold] { hold.Hold(); });
      shot("chip-1-detected.png");
      PressLater(Qt::Key_O, Qt::ControlModifier);
    });
    script.Add("open dialog", [] { return ShownTopLevel<QFileDialog>() != nullptr; }, [&] { ChooseFile(Path("firmware.bin")); });
    // The name, not the status: a quiet detection may write over "Open success".
    script.Add("image opened", [&] { return Chosen(Path("firmware.bin")) && model.text(IDC_FILE_NAME) == "firmware.bin"; }, [&] {
      shot("chip-2-opened.png");
      PressLater(Qt::Key_F9);
    });
    script.Add("auto halfway", [&] { return hold.Held(); }, [&] {
      EXPECT_TRUE(model.isVisibleControl(IDC_PROGRESS));
      shot("chip-3-auto-progress.png");
      hold.Release();
    });
    script.Add("auto success", [&] { return ended("auto success..."); }, [&] {
      shot("chip-4-auto-success.png");
      EXPECT_EQ(ReadBytes(Path("chip.bin")), image);
      PressLater(Qt::Key_F7);
    });
    script.Add("read success", [&] { return ended("read success！"); }, [&] {
      shot("chip-5-chip-dates.png");
      EXPECT_EQ(model.text(IDC_FILE_NAME), "chip dates");
      PressLater(Qt::Key_S, Qt::ControlModifier);
    });
    script.Add("save dialog", [] { return ShownTopLevel<QFileDialog>() != nullptr; }, [&] { ChooseFile(Path("saved.bin")); });
    script.Add("saved", [&] { return Chosen(Path("saved.bin")) && status() == "file saved..."; }, [&] {
      shot("chip-6-saved.png");
      fileNameAfterSave = model.text(IDC_FILE_NAME);
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    script.Start([&hold, window] {
      hold.Release();
      if (QMessageBox* box = ShownTopLevel<QMessageBox>()) box->reject();
      if (QFileDialog* files = ShownTopLevel<QFileDialog>()) files->reject();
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
