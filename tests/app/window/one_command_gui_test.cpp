// One command at a time in the real Qt window, offscreen: during a burn the
// Open button and menu item are grey, Ctrl+O, F4, F6 and a dropped file are
// refused, and a held F9 after the burn starts nothing; closing the window
// just as a command is about to show its first box ends the program at once
// instead of freezing it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/chip/chip_test_support.h"
#include "tests/app/gui_steps.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"
#include "platform/ui/qt/window_view.h"
#include "platform/ui/window_host.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::Bytes;
using testing::GuiSteps;
using testing::k2M;
using testing::Pattern;
using testing::SendKey;
using testing::ShownTopLevel;
using testing::TextTrigger;

ui::qt::WindowView* MainView() { return qobject_cast<ui::qt::WindowView*>(ShownTopLevel<QMainWindow>()); }

QWidget* Widget(int id) {
  ui::qt::WindowView* view = MainView();
  return view != nullptr ? view->controlWidget(id) : nullptr;
}

QAction* MenuAction(const QString& text) {
  for (QAction* popup : MainView()->menuBar()->actions()) {
    for (QAction* item : popup->menu()->actions()) {
      if (item->text() == text) return item;
    }
  }
  return nullptr;
}

// As a drag from a file manager ends: the drag enters the grid, then drops.
void DropOnGrid(const std::string& path) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QWidget* grid = Widget(IDC_HEX_GRID);
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &enter);
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &drop);
}

class OneCommandGuiTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    InsertChip(k2M);
    WriteFile("chip.bin", Bytes(k2M, 0xFF));
  }
};

TEST_F(OneCommandGuiTest, DuringABurnNothingElseStartsAndNoOtherImageComesIn) {
  const Bytes image = Pattern(65536, 4);
  WriteFile("a.bin", image);
  WriteFile("b.bin", Pattern(65536, 8));
  StartupProducts products = LoadDeviceLibrary();
  // Held in the library, not in the window model: the window thread goes on.
  testing::DeviceCallHold hold(products);
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);
  CProgrammerDlg dialog(products);
  ASSERT_TRUE(dialog.Create());
  ui::WindowModel& model = dialog.Model();
  const platform::WindowHandle window = dialog.Handle();
  std::optional<TextTrigger> halfway;
  bool repeatStartedNothing = false;

  GuiSteps steps;
  // The status comes before the detection has ended: idle too, or the key would be refused.
  steps.Add("detected",
            [&] {
              return MainView() != nullptr && model.text(IDC_STATUS) == "device connected，find2MBchip" &&
                     dialog.Worker().IsIdle();
            },
            [&] {
              ASSERT_EQ(dialog.OpenImage(Path("a.bin"), true), 1);
              halfway.emplace(model, IDC_PROGRESS, "burned50%", [&hold] { hold.Arm(); });
              SendKey(MainView(), Qt::Key_F6);
            });
  steps.Add("burn halfway", [&] { return hold.Held(); }, [&] {
    EXPECT_FALSE(Widget(IDC_OPEN)->isEnabled());
    EXPECT_FALSE(MenuAction("Open(&O)")->isEnabled());
    SendKey(MainView(), Qt::Key_O, Qt::ControlModifier);
    SendKey(MainView(), Qt::Key_F4);
    SendKey(MainView(), Qt::Key_F6);
    DropOnGrid(Path("b.bin"));
  });
  steps.Add("drop refused", [] { return ShownTopLevel<QMessageBox>() != nullptr; }, [&] {
    QMessageBox* box = ShownTopLevel<QMessageBox>();
    EXPECT_EQ(box->text().toStdString(), "no operation！   ");
    EXPECT_EQ(box->windowTitle().toStdString(), "Warning");
    EXPECT_EQ(ShownTopLevel<QFileDialog>(), nullptr);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    hold.Release();
  });
  steps.Add("burned, Open back",
            [&] { return model.text(IDC_STATUS) == "burn success..." && dialog.Worker().IsIdle() && Widget(IDC_OPEN)->isEnabled(); },
            [&] {
              for (int i = 0; i < 3; ++i) SendKey(MainView(), Qt::Key_F9, Qt::NoModifier, true);
              repeatStartedNothing = dialog.Worker().IsIdle();
              platform::postMessage(window, ui::UI_CLOSE, 0, 0);
            });
  steps.Start([&] {
    hold.Release();
    if (QMessageBox* box = ShownTopLevel<QMessageBox>()) box->reject();
    if (QFileDialog* files = ShownTopLevel<QFileDialog>()) files->reject();
    ui::windowHost().endModal(model, ui::IDCANCEL);
  });
  dialog.DoModal();
  halfway.reset();

  EXPECT_EQ(steps.Failed(), "");
  EXPECT_TRUE(repeatStartedNothing);
  EXPECT_EQ(model.text(IDC_FILE_NAME), "a.bin");
  Bytes chip(k2M, 0xFF);
  std::copy(image.begin(), image.end(), chip.begin());
  std::ifstream in(Path("chip.bin"), std::ios::binary);
  EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(in), {}) == chip) << "the chip does not hold the one image burned";
}

// The close is handled on the window thread before the command's first box
// can be: the window thread then waits for the worker, and the worker must
// give its box up rather than wait for the window thread.
TEST_F(OneCommandGuiTest, ClosingAsACommandIsAboutToShowItsBoxEndsAtOnce) {
  StartupProducts products = LoadDeviceLibrary();
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);
  CProgrammerDlg dialog(products);
  ASSERT_TRUE(dialog.Create());
  ui::WindowModel& model = dialog.Model();
  const platform::WindowHandle window = dialog.Handle();
  std::optional<TextTrigger> closeFirst;
  bool boxSeen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&boxSeen] {
    if (QMessageBox* box = ShownTopLevel<QMessageBox>()) {
      boxSeen = true;
      box->reject();
    }
  });
  watch.start(20);

  GuiSteps steps;
  // The status comes before the detection has ended: idle too, or the key would be refused.
  steps.Add("detected",
            [&] {
              return MainView() != nullptr && model.text(IDC_STATUS) == "device connected，find2MBchip" &&
                     dialog.Worker().IsIdle();
            },
            [&] {
              SetFaults("selftest:*=fail");
              // On the worker, just before it asks for its box.
              closeFirst.emplace(model, IDC_STATUS, "device not connected...",
                                 [window] { platform::postMessage(window, ui::UI_CLOSE, 0, 0); });
              SendKey(MainView(), Qt::Key_F5);
            });
  steps.Start([&] { ui::windowHost().endModal(model, ui::IDCANCEL); });
  dialog.DoModal();
  closeFirst.reset();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();

  EXPECT_EQ(steps.Failed(), "");
  EXPECT_TRUE(dialog.Ended());
  EXPECT_EQ(dialog.EndCode(), ui::IDCANCEL);
  EXPECT_FALSE(boxSeen) << "a box was shown for a command of a closed window";
}

// The close comes while the box is up (a window manager's close, or the
// driver's): the box goes with the window and the command ends.
TEST_F(OneCommandGuiTest, ClosingWhileACommandsBoxIsShownEndsAtOnce) {
  StartupProducts products = LoadDeviceLibrary();
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);
  CProgrammerDlg dialog(products);
  ASSERT_TRUE(dialog.Create());
  ui::WindowModel& model = dialog.Model();

  GuiSteps steps;
  // The status comes before the detection has ended: idle too, or the key would be refused.
  steps.Add("detected",
            [&] {
              return MainView() != nullptr && model.text(IDC_STATUS) == "device connected，find2MBchip" &&
                     dialog.Worker().IsIdle();
            },
            [&] {
              SetFaults("selftest:*=fail");
              SendKey(MainView(), Qt::Key_F5);
            });
  steps.Add("box shown", [] { return ShownTopLevel<QMessageBox>() != nullptr; }, [] { MainView()->close(); });
  steps.Start([&] {
    if (QMessageBox* box = ShownTopLevel<QMessageBox>()) box->reject();
    ui::windowHost().endModal(model, ui::IDCANCEL);
  });
  dialog.DoModal();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();

  EXPECT_EQ(steps.Failed(), "");
  EXPECT_TRUE(dialog.Ended());
  EXPECT_EQ(dialog.EndCode(), ui::IDCANCEL);
  EXPECT_EQ(ShownTopLevel<QMessageBox>(), nullptr);
}

}  // namespace
}  // namespace brevix::app
