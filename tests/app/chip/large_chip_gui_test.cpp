// The real Qt window, offscreen, with a chip past the 3-byte limit: F5 on
// a 32 MiB W25Q256JV names it and picks its type, Auto burns a 20 MiB
// image given on the command line with a bar that moves one percent at a
// time, and Read takes the whole chip. Screenshots go to
// BREVIX_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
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
using testing::ShownTopLevel;

using testing::AppTest;
using testing::Bytes;
using testing::Pattern;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LargeChipGuiTest : public AppTest {};

// Every percentage the bar showed while the burn ran.
class BurnPercents {
 public:
  explicit BurnPercents(ui::WindowModel& model) : model_(model) {
    token_ = model_.addObserver([this](const ui::WindowModel& m, const std::vector<ui::Change>&) {
      const std::string text = m.text(IDC_PROGRESS);
      if (text.rfind("burned", 0) != 0) return;
      std::lock_guard lock(mutex_);
      seen_.insert(std::stoi(text.substr(6)));
    });
  }
  ~BurnPercents() { model_.removeObserver(token_); }
  std::set<int> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  ui::WindowModel& model_;
  std::mutex mutex_;
  std::set<int> seen_;
  ui::WindowModel::ObserverToken token_;
};

TEST_F(LargeChipGuiTest, DetectAutoAndReadA32MiBChip) {
  constexpr std::size_t k32M = 32u << 20;
  constexpr std::size_t k20M = 20u << 20;
  WriteProductData();
  WriteFile(kPreferenceFileName, {kNotifySoundOn});
  WriteFile("chip.bin", {});
  std::filesystem::resize_file(Path("chip.bin"), k32M);
  sim_.set(test::SimSetting::jedec, "EF4019");
  const Bytes image = Pattern(k20M, 9);
  WriteFile("big.bin", image);
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);

  Script script;
  std::string boxText;
  std::set<int> percents;
  StartupOptions options;
  options.openAtStart = Path("big.bin");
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
    std::optional<BurnPercents> burn;
    const platform::WindowHandle window = dialog.Handle();

    script.Add("image given at start", [&] { return model.text(IDC_FILE_NAME) == "big.bin"; }, [&] {
      // The open waited for the first detection, which picked the type.
      EXPECT_EQ(model.text(IDC_CHIP_TYPE), "25X256");
      PressLater(Qt::Key_F5);
    });
    script.Add("chip info box", [] { return ShownTopLevel<QMessageBox>() != nullptr; }, [&] {
      QMessageBox* box = ShownTopLevel<QMessageBox>();
      boxText = box->text().toStdString();
      EXPECT_TRUE(box->grab().save(QString::fromStdString(ScreenshotPath("large-1-chip-info.png")), "PNG"));
      box->accept();
    });
    script.Add("reporting status", [&] { return ended("device connected，find 32MB chip   "); }, [&] {
      EXPECT_EQ(model.text(IDC_CHIP_TYPE), "25X256");
      EXPECT_EQ(model.text(IDC_CHIP_CAPACITY), "32Mbytes");
      EXPECT_EQ(model.text(IDC_CHIP_NAME), "W25Q256JV  EF 40 19");
      shot("large-2-detected.png");
      burn.emplace(model);
      PressLater(Qt::Key_F9);
    });
    script.Add("auto success", [&] { return ended("auto success..."); }, [&] {
      shot("large-3-auto-success.png");
      percents = burn->Seen();
      burn.reset();
      PressLater(Qt::Key_F7);
    });
    script.Add("read success", [&] { return status() == "read success！"; }, [&] {
      shot("large-4-chip-dates.png");
      EXPECT_EQ(model.text(IDC_FILE_NAME), "chip dates");
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    // The chip dates are not saved: closing asks first, and No lets them go.
    script.Add("unsaved question", [] { return ShownTopLevel<QMessageBox>() != nullptr; }, [] {
      QMessageBox* box = ShownTopLevel<QMessageBox>();
      QTimer::singleShot(0, qApp, [box] { QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton); });
    });
    script.Start([window] {
      if (QMessageBox* box = ShownTopLevel<QMessageBox>()) box->reject();
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    dialog.DoModal();
  };
  CProgrammerApp app(options);
  ASSERT_EQ(app.InitInstance(), StartupOutcome::WindowRan);
  EXPECT_EQ(script.Failed(), "");
  EXPECT_EQ(boxText, "device connected，find     \r\nchip capa:32MB (256Mbits)\r\nW25Q256JV  EF 40 19");
  // The bar went through every percentage: no jumps, however large the chip.
  std::set<int> all;
  for (int p = 0; p <= 100; ++p) all.insert(p);
  EXPECT_EQ(percents, all);
  Bytes chip = ReadBytes(Path("chip.bin"));
  ASSERT_EQ(chip.size(), k32M);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.begin()));
  EXPECT_TRUE(std::all_of(chip.begin() + k20M, chip.end(), [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(ReadBytes(Path("z_orn0.dll")), chip);
}

}  // namespace
}  // namespace brevix::app
