// The data tools in the real Qt window, offscreen, typed and clicked into:
// fill a range (a refused character on the way), find a pattern and step
// through its hits to the end, look at a byte of the image and the chip,
// and jump with an Address location window. Screenshots go to
// BREVIX_SCREENSHOT_DIR as tools-*.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/tools/address_dialog.h"
#include "app/tools/data_look.h"
#include "app/tools/fill_dialog.h"
#include "app/tools/find_dialog.h"
#include "app/tools/find_session.h"
#include "app/hexview/hex_view.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/app/gui_steps.h"
#include "tests/app/window_shows.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_session.h"
#include "platform/ui/window_host.h"
#include "platform/ui/qt/window_view.h"

namespace brevix::app {
namespace {

using Steps = testing::GuiSteps;
using testing::ScreenshotPath;

using testing::AppTest;

ui::qt::WindowView* ViewTitled(const char* caption) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* view = qobject_cast<ui::qt::WindowView*>(widget);
    if (view != nullptr && view->isVisible() && view->windowTitle() == QString::fromUtf8(caption)) return view;
  }
  return nullptr;
}

QMessageBox* ShownMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

QLineEdit* EditOf(const char* caption, int id) {
  ui::qt::WindowView* view = ViewTitled(caption);
  return view != nullptr ? qobject_cast<QLineEdit*>(view->controlWidget(id)) : nullptr;
}

void Click(const char* caption, int id) {
  ui::qt::WindowView* view = ViewTitled(caption);
  ASSERT_NE(view, nullptr) << caption;
  QWidget* button = view->controlWidget(id);
  ASSERT_NE(button, nullptr) << id;
  QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the field's text by typing, as a user would after selecting it.
void TypeInto(const char* caption, int id, const char* text) {
  QLineEdit* edit = EditOf(caption, id);
  ASSERT_NE(edit, nullptr) << id;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromUtf8(text));
}

void SaveView(const char* caption, const char* file) {
  ui::qt::WindowView* view = ViewTitled(caption);
  ASSERT_NE(view, nullptr) << caption;
  EXPECT_TRUE(ui::qt::saveWindowImage(view->model(), ScreenshotPath(file)));
}

class DataToolsGuiTest : public AppTest {};

TEST_F(DataToolsGuiTest, FillFindAndLookInTheRealWindow) {
  InsertChip(131072);
  std::vector<std::uint8_t> image(4096);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i & 0x3F);
  for (const std::size_t at : {0x130u, 0x7F0u}) {
    image[at] = 0x5A;
    image[at + 1] = 0xA5;
  }
  WriteFile("image.bin", image);
  StartupProducts products = LoadDeviceLibrary();
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  ui::qt::QtSession session(argc, argv);
  CProgrammerDlg dialog(products);
  ASSERT_TRUE(dialog.Create());
  ui::WindowModel& model = dialog.Model();
  const platform::WindowHandle window = dialog.Handle();
  const auto menu = [window](int id) {
    platform::postMessage(window, ui::UI_COMMAND, static_cast<platform::WPARAM>(id), ui::COMMAND_FROM_MENU);
  };
  const auto focusAddress = [&]() -> std::int64_t {
    const auto focus = model.focusCell(IDC_HEX_GRID);
    if (!focus) return -1;
    return static_cast<std::int64_t>((dialog.HexView().TopRow() + static_cast<std::uint64_t>(focus->row) - 1) * 16 +
                                     static_cast<std::uint64_t>(focus->col) - 1);
  };
  const auto atHit = [&](std::int64_t address) {
    return dialog.Worker().CommandCode() == FIND_AT_HIT && focusAddress() == address;
  };
  const auto boxSays = [](const char* text) {
    QMessageBox* box = ShownMessageBox();
    return box != nullptr && box->text() == QString::fromUtf8(text);
  };
  const auto saveBox = [](const char* file) {
    QMessageBox* box = ShownMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->grab().save(QString::fromStdString(ScreenshotPath(file)), "PNG"));
    box->accept();
  };
  const auto shot = [&model](const char* file) { EXPECT_TRUE(ui::qt::saveWindowImage(model, ScreenshotPath(file))); };
  std::vector<std::string> look;

  Steps steps;
  steps.Add("window shown", [] { return ViewTitled("QARM_Brevix Flash Programmer") != nullptr; }, [&] {
    ASSERT_EQ(dialog.OpenImage(Path("image.bin"), true), 1);
    QTest::mouseClick(ViewTitled("QARM_Brevix Flash Programmer")->controlWidget(IDC_EDIT_MODE), Qt::LeftButton);
  });
  steps.Add("edit mode", [&] { return testing::ShownEditMode(model) == true; }, [&] { menu(ID_FILL_FILE); });

  // Fill 16 bytes 0xAA from address 20; a "g" typed into the address is refused.
  steps.Add("fill dialog", [] { return EditOf("Fill file", IDC_FILL_ADDRESS) != nullptr; }, [] {
    TypeInto("Fill file", IDC_FILL_ADDRESS, "2g");
  });
  steps.Add("refusal box", [&] { return boxSays("请输入0~F之间的16进制字符！   "); }, [&] {
    saveBox("tools-1-fill-refused.png");
  });
  steps.Add("refused character gone", [] { return EditOf("Fill file", IDC_FILL_ADDRESS)->text() == "2"; }, [] {
    QTest::keyClicks(EditOf("Fill file", IDC_FILL_ADDRESS), "0");
    TypeInto("Fill file", IDC_FILL_LENGTH, "16");
    TypeInto("Fill file", IDC_FILL_VALUE, "aa");
    Click("Fill file", IDC_FILL_OK);
  });
  steps.Add("filled", [&] { return ViewTitled("Fill file") && model.text(IDC_STATUS) == "文件填充结束..."; }, [&] {
    SaveView("Fill file", "tools-2-fill-dialog.png");
    shot("tools-3-filled.png");
    for (int col = 1; col <= 16; ++col) EXPECT_EQ(dialog.HexView().CellMark(3, col), MARK_CHANGED) << col;
    EXPECT_EQ(model.cellText(IDC_HEX_GRID, 3, 1), "AA");
    Click("Fill file", ui::IDCANCEL);
  });
  steps.Add("fill closed", [] { return ViewTitled("Fill file") == nullptr; }, [&] { menu(ID_FIND_DATA); });

  // Find 5A A5: two hits, then the end.
  steps.Add("find dialog", [] { return EditOf("Find data", IDC_FIND_TEXT) != nullptr; }, [] {
    TypeInto("Find data", IDC_FIND_TEXT, "5AA5");
    Click("Find data", ui::IDOK);
  });
  steps.Add("first hit", [&] { return atHit(0x130); }, [&] {
    EXPECT_EQ(dialog.HexView().CellMark(20, 1), MARK_FOUND);
    EXPECT_EQ(dialog.HexView().CellMark(20, 2), MARK_FOUND);
    shot("tools-4-find-first-hit.png");
    SaveView("Find data", "tools-5-find-dialog.png");
    Click("Find data", ui::IDOK);
  });
  steps.Add("second hit", [&] { return atHit(0x7F0); }, [&] {
    shot("tools-6-find-second-hit.png");
    Click("Find data", ui::IDOK);
  });
  steps.Add("end box", [&] { return boxSays("finished！\r\nnot found...      "); }, [&] {
    saveBox("tools-7-find-end.png");
  });
  steps.Add("search ended", [&] { return dialog.Worker().IsIdle() && ShownMessageBox() == nullptr; }, [&] {
    EXPECT_EQ(focusAddress(), 0x7F0);
    Click("Find data", ui::IDCANCEL);
  });
  steps.Add("find closed", [] { return ViewTitled("Find data") == nullptr; }, [&] { menu(ID_LOOK_DATA); });

  // The byte at 22: filled in the image, the chip's own in the chip.
  steps.Add("look dialog", [] { return EditOf("Data look", IDC_LOOK_ADDRESS) != nullptr; }, [] {
    TypeInto("Data look", IDC_LOOK_ADDRESS, "22");
    Click("Data look", IDC_LOOK_OK);
  });
  steps.Add("looked", [&] { return model.text(IDC_STATUS) == "查看结束..."; }, [&] {
    ui::WindowModel& lookModel = ViewTitled("Data look")->model();
    look = {lookModel.text(IDC_LOOK_FILE_BYTE), lookModel.text(IDC_LOOK_CHIP_BYTE), lookModel.text(IDC_LOOK_RESULT)};
    SaveView("Data look", "tools-8-data-look.png");
    Click("Data look", ui::IDCANCEL);
  });
  steps.Add("look closed", [] { return ViewTitled("Data look") == nullptr; }, [&] { menu(ID_ADDRESS_LOCATION); });

  steps.Add("address window", [] { return EditOf("Address location", IDC_LOCATE_ADDRESS) != nullptr; }, [] {
    TypeInto("Address location", IDC_LOCATE_ADDRESS, "300");
    Click("Address location", IDC_LOCATE_OK);
  });
  steps.Add("located", [&] { return focusAddress() == 0x300; }, [&] {
    SaveView("Address location", "tools-9-address.png");
    shot("tools-10-located.png");
    Click("Address location", ui::IDCANCEL);
  });
  steps.Add("address window closed", [] { return ViewTitled("Address location") == nullptr; },
            [window] { platform::postMessage(window, ui::UI_CLOSE, 0, 0); });
  // The filled bytes are not saved: closing asks first.
  steps.Add("unsaved question", [&] { return boxSays("当前数据尚未保存，是否保存？"); },
            [] { QTest::mouseClick(ShownMessageBox()->button(QMessageBox::No), Qt::LeftButton); });
  steps.Start([&dialog] {
    if (QMessageBox* box = ShownMessageBox()) box->reject();
    for (const char* caption : {"Fill file", "Find data", "Data look", "Address location"}) {
      if (ViewTitled(caption)) Click(caption, ui::IDCANCEL);
    }
    // Not a close request: a failed step must not wait for a question.
    ui::windowHost().endModal(dialog.Model(), ui::IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_EQ(steps.Failed(), "");
  // 0x22 * 7 in the simulated chip.
  EXPECT_EQ(look, (std::vector<std::string>{"AA", "EE", "查文件成功,查芯片成功..."}));
}

}  // namespace
}  // namespace brevix::app
