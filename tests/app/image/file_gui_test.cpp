// The real Qt window: an image opened through the Open button, one byte
// typed into the grid, and the save. Saves a screenshot of each state into
// BREVIX_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <string>

#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/app/gui_steps.h"
#include "tests/app/image/file_test_support.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"
#include "platform/ui/scripted_prompter.h"

namespace brevix::app {
namespace {

using testing::ScreenshotPath;

using testing::AppTest;
using testing::Bytes;
using testing::ReadBytes;

class FileGuiTest : public AppTest {};

TEST_F(FileGuiTest, OpensEditsAndSavesAnImage) {
  InsertChip(2097152);
  Bytes image(1000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  WriteFile("sample.bin", image);
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);
  // File dialogs and boxes come from the script; the window is Qt's.
  ui::PrompterScope scripted(prompter_);

  StartupProducts products = LoadDeviceLibrary();
  CProgrammerDlg dialog(products);
  ASSERT_TRUE(dialog.Create());
  ui::WindowModel& model = dialog.Model();
  auto send = [&dialog](std::uint32_t message, int id, platform::LPARAM lParam) {
    dialog.WindowProc(message, static_cast<platform::WPARAM>(id), lParam);
    QApplication::processEvents();
  };
  auto shot = [&model](const char* file) {
    QApplication::processEvents();
    EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath(file)));
  };
  QTimer::singleShot(0, [&] {
    // Open is greyed while the first detection runs: the script starts after it.
    EXPECT_TRUE(dialog.Worker().WaitIdle(testing::kWaitMs));
    QApplication::processEvents();
    prompter_.answerFile(Path("sample.bin"));
    send(ui::UI_COMMAND, IDC_OPEN, ui::COMMAND_FROM_CONTROL);
    shot("file-1-opened.png");

    model.setChecked(IDC_EDIT_MODE, true);
    send(ui::UI_COMMAND, IDC_EDIT_MODE, ui::COMMAND_FROM_CONTROL);
    model.setFocusCell(IDC_HEX_GRID, 3, 5);
    send(ui::UI_CELL_CLICK, IDC_HEX_GRID, ui::packCellClick(3, 5, 4, 5));
    model.userEdit(IDC_CELL_EDITOR, "A4", ui::Selection{1, 1});
    send(ui::UI_EDIT_CHANGE, IDC_CELL_EDITOR, ui::packSelection(1, 1));
    model.userEdit(IDC_CELL_EDITOR, "AB", ui::Selection{2, 2});
    send(ui::UI_EDIT_CHANGE, IDC_CELL_EDITOR, ui::packSelection(2, 2));
    shot("file-2-edited.png");

    send(ui::UI_COMMAND, IDC_SAVE, ui::COMMAND_FROM_CONTROL);
    shot("file-3-saved.png");
    send(ui::UI_CLOSE, 0, 0);
  });
  dialog.DoModal();

  image[2 * 16 + 4] = 0xAB;
  EXPECT_EQ(ReadBytes(Path("sample.bin")), image);
  EXPECT_EQ(model.text(IDC_STATUS), "file saved...");
}

}  // namespace
}  // namespace brevix::app
