// The real Qt window, offscreen, on a simulated CH347 at 60 MHz: while
// Auto burns 4 MiB into an 8 MiB chip the text beside the progress bar shows the
// elapsed time, the speed and the time left, then the time Auto took; the
// Set menu holds the clocks with the one in use checked. The time text runs
// on a clock the test steps, and the burn is held halfway (in the device
// library) for the picture.
// Screenshots go to BREVIX_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/services/clock_setting.h"
#include "app/services/prefs.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"
#include "tests/app/chip/chip_test_support.h"
#include "tests/app/gui_steps.h"
#include "tests/app/stepped_clock.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::Bytes;
using testing::Pattern;
using testing::PressLater;
using testing::DeviceCallHold;
using testing::ScreenshotPath;
using testing::SteppedClock;
using testing::TextTrigger;
using Script = testing::GuiSteps;

class TransferTimeGuiTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    sim_.set(test::SimSetting::backend, "ch347").set(test::SimSetting::ch347Chip, Path("chip.bin")).set(test::SimSetting::jedec, "EF4017");
  }
};

TEST_F(TransferTimeGuiTest, AutoShowsElapsedSpeedAndTimeLeftThenTheTimeTaken) {
  using namespace std::chrono_literals;
  constexpr std::size_t k8M = 8u << 20;
  WriteFile(kPreferenceFileName, {kNotifySoundOn});
  ASSERT_TRUE(StoreSpiClock(Path(kProgrammerSettingsFileName), 60000));
  WriteFile("chip.bin", Bytes(k8M, 0xFF));
  WriteFile("big.bin", Pattern(k8M / 2, 4));
  StartupProducts products = LoadDeviceLibrary();
  // Held in the library, not in the window model: the window thread draws on.
  DeviceCallHold hold(products);
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);

  Script script;
  std::string during;
  std::string after;
  const auto clock = std::make_shared<SteppedClock>();
  std::optional<TextTrigger> erased, halfway, verified;
  CProgrammerDlg dialog(products);
  dialog.OpenAtStart(Path("big.bin"));
  {
    ASSERT_TRUE(dialog.Create());
    ui::WindowModel& model = dialog.Model();
    dialog.Timing().UseClock(clock);
    // On the worker, as the command reaches each: 2 MiB burnt in 4 s.
    erased.emplace(model, IDC_STATUS, "erase success...", [&] { clock->Set(10s); });
    halfway.emplace(model, IDC_PROGRESS, "burned50%", [&] {
      clock->Set(14s);
      EXPECT_TRUE(clock->Tick());
      hold.Arm();
    });
    verified.emplace(model, IDC_PROGRESS, "verified100%", [&] { clock->Set(25s); });
    auto time = [&model] { return model.text(IDC_TRANSFER_TIME); };
    auto shot = [&model](const char* file) {
      QApplication::processEvents();
      EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath(file)));
    };
    const platform::WindowHandle window = dialog.Handle();
    script.Add("image given at start", [&] { return model.text(IDC_FILE_NAME) == "big.bin" && dialog.Worker().IsIdle(); }, [&] {
      EXPECT_TRUE(model.isMenuItemChecked(ID_SPI_CLOCK_FIRST)) << "60 MHz from programmer.ini";
      EXPECT_EQ(time(), "");
      PressLater(Qt::Key_F9);
    });
    script.Add("burning, held halfway", [&] { return hold.Held(); }, [&] {
      during = time();
      shot("time-1-burning.png");
      hold.Release();
    });
    // The status comes before the command has ended and said its time.
    script.Add(
        "auto success", [&] { return model.text(IDC_STATUS) == "auto success..." && dialog.Worker().IsIdle(); },
        [&] {
          after = time();
          shot("time-2-auto-success.png");
          platform::postMessage(window, ui::UI_CLOSE, 0, 0);
        });
    script.Start([window, &hold] {
      hold.Release();
      platform::postMessage(window, ui::UI_CLOSE, 0, 0);
    });
    dialog.DoModal();
    erased.reset();
    halfway.reset();
    verified.reset();
  }
  EXPECT_EQ(script.Failed(), "");
  EXPECT_EQ(during, "0:14  512 KiB/s  0:12 left");  // the burn's 4 s and the verify's 8 s to come
  EXPECT_EQ(after, "took 25.0 s");
}

}  // namespace
}  // namespace brevix::app
