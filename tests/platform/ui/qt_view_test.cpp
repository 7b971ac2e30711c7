// The Qt view on the offscreen platform: a small window with one control of
// each common kind is drawn, saved as a screenshot, and answers clicks, keys
// and typing with the owner's messages.
#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QBuffer>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/message_queue.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/image_registry.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"
#include "platform/ui/prompter.h"
#include "platform/ui/qt/qt_host.h"
#include "platform/ui/qt/qt_prompter.h"
#include "platform/ui/qt/qt_session.h"
#include "platform/ui/qt/window_view.h"
#include "platform/ui/scripted_prompter.h"
#include "platform/ui/window_host.h"
#include "platform/ui/window_model.h"
#include "tests/platform/ui/offscreen_qt.h"

namespace brevix::ui {
namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

constexpr int kAuto = 1019;
constexpr int kEditMode = 1006;
constexpr int kPath = 1003;
constexpr int kTypes = 1078;
constexpr int kStatus = 1018;
constexpr int kGrid = 1057;
constexpr int kProgress = 1031;
constexpr int kScroll = 1002;
constexpr int kIconAuto = 134;
constexpr int kWaitMs = 10000;

struct Message {
  std::uint32_t id;
  WPARAM w;
  LPARAM l;
};

std::vector<std::uint8_t> iconPng() {
  QImage image(24, 24, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(30, 90, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(2, 2, 20, 20);
  p.setBrush(QColor(255, 255, 255));
  p.drawRect(10, 6, 4, 12);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

class QtViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    settings.emplace();
    session = new qt::QtSession(argc, argv);
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
    settings.reset();
  }
  static inline std::optional<test::OffscreenQtSettings> settings;

  void SetUp() override {
    registerImageData(kIconAuto, iconPng());
    owner = platform::createWindow([this](platform::WindowHandle, std::uint32_t id, WPARAM w, LPARAM l) -> LRESULT {
      messages.push_back({id, w, l});
      if (waiting && waiting(messages.back())) loop.quit();
      if (id == UI_KEY_DOWN) return w == KEY_F9 || w == keyLetter('Q') ? 1 : 0;  // the window's hot keys
      return 0;
    });
    model.setOwner(owner);
    build();
    ASSERT_TRUE(windowHost().showWindow(model));
    view = static_cast<qt::QtHost&>(windowHost()).viewOf(model);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    settle();
  }

  void TearDown() override {
    windowHost().closeWindow(model);
    platform::destroyWindow(owner);
  }

  void build() {
    BatchUpdate batch(model);
    model.setCaption("QARM_Brevix Flash Programmer");
    model.setClientSize(430, 250);
    model.setFont(Font{"宋体", 10, 0, 0, false});
    Control button;
    button.id = kAuto;
    button.kind = ControlKind::IconButton;
    button.text = "Auto (F9)";
    button.rect = {300, 10, 120, 30};
    button.tooltip = "F9:Auto erase-burn-verify";
    button.look.iconOut = kIconAuto;
    model.addControl(button);
    Control check;
    check.id = kEditMode;
    check.kind = ControlKind::CheckBox;
    check.text = "edit mode";
    check.rect = {300, 50, 120, 22};
    model.addControl(check);
    Control path;
    path.id = kPath;
    path.kind = ControlKind::Edit;
    path.text = "Can drag and drop documents ...";
    path.rect = {10, 10, 280, 22};
    path.border = true;
    path.upperCase = true;
    path.textLimit = 40;
    model.addControl(path);
    Control types;
    types.id = kTypes;
    types.kind = ControlKind::ComboBox;
    types.rect = {300, 80, 120, 24};
    types.items = {"25X10", "25X20", "25X40", "25X80", "25X16"};
    model.addControl(types);
    model.setCurrentItem(kTypes, 4);
    Control grid;
    grid.id = kGrid;
    grid.kind = ControlKind::Grid;
    grid.rect = {10, 40, 282, 128};
    grid.acceptsDrops = true;
    model.addControl(grid);
    model.setGridSize(kGrid, 7, 6, 1, 1, 1);
    model.setColumnWidth(kGrid, 0, 80);
    for (int c = 1; c <= 4; ++c) model.setColumnWidth(kGrid, c, 25);
    model.setColumnWidth(kGrid, 5, 100);
    for (int r = 0; r < 7; ++r) model.setRowHeight(kGrid, r, 18);
    model.setGridFont(kGrid, Font{"宋体", 0, 14, 7, false});
    model.setGridColors(kGrid, rgb(0, 0, 255), rgb(255, 255, 255), rgb(204, 204, 204), rgb(255, 255, 255));
    model.setCellText(kGrid, 0, 0, "  ADDR");
    model.setCellText(kGrid, 0, 5, "     ASCII");
    for (int r = 1; r < 7; ++r) {
      model.setCellText(kGrid, r, 0, "000000" + std::to_string((r - 1)) + "0");
      for (int c = 1; c <= 4; ++c) model.setCellText(kGrid, r, c, "FF");
      model.setCellText(kGrid, r, 5, "....");
    }
    for (int c = 1; c <= 4; ++c) model.setCellText(kGrid, 0, c, std::string(1, static_cast<char>('0' + c - 1)));
    model.setCellTextColor(kGrid, 1, 1, rgb(255, 0, 0));
    model.setFocusCell(kGrid, 2, 2);
    Control status;
    status.id = kStatus;
    status.kind = ControlKind::StaticText;
    status.text = "芯片检测失败，请检查编程器！";
    status.rect = {10, 180, 410, 24};
    status.border = true;
    status.textColor = rgb(255, 255, 255);
    status.backgroundColor = rgb(255, 0, 0);
    model.addControl(status);
    Control progress;
    progress.id = kProgress;
    progress.kind = ControlKind::ProgressBar;
    progress.rect = {10, 214, 410, 24};
    progress.range = Range{0, 100, 0, 50};
    progress.text = "burned50%";
    progress.barColor = rgb(0, 255, 0);
    progress.textColor = rgb(0, 0, 0);
    model.addControl(progress);
    Control bar;
    bar.id = kScroll;
    bar.kind = ControlKind::ScrollBar;
    bar.rect = {292, 40, 16, 128};
    bar.range = Range{0, 50, 1, 0};
    model.addControl(bar);
    MenuItem open;
    open.id = 1004;
    open.text = "Open(&O)";
    MenuItem sound;
    sound.id = 32810;
    sound.text = "Notifysound";
    sound.checked = true;
    MenuItem fill;
    fill.id = 32801;
    fill.text = "Fill file(&F)";
    fill.grayed = true;
    MenuItem file;
    file.text = "File";
    file.items = {open, sound, fill};
    Menu menu;
    menu.popups = {file};
    model.setMenu(menu);
  }

  // Runs the GUI loop until a message matching `until` reaches the owner.
  bool waitFor(std::function<bool(const Message&)> until) {
    for (const Message& m : messages) {
      if (until(m)) return true;
    }
    waiting = std::move(until);
    QTimer::singleShot(kWaitMs, &loop, [this] { loop.exit(1); });
    const bool arrived = loop.exec() == 0;
    waiting = nullptr;
    return arrived;
  }

  // Lets queued model changes reach the widgets.
  static void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  QImage shot() {
    settle();
    return view->grab().toImage();
  }

  QAction* menuAction(const QString& text) const {
    for (QAction* popup : view->menuBar()->actions()) {
      for (QAction* item : popup->menu()->actions()) {
        if (item->text() == text) return item;
      }
    }
    return nullptr;
  }

  QPoint inClient(int x, int y) const { return view->clientArea()->mapTo(view, QPoint(x, y)); }

  static inline int argc = 1;
  static inline char arg0[] = "ui_qt_tests";
  static inline char* argv[] = {arg0, nullptr};
  static inline qt::QtSession* session = nullptr;

  WindowModel model;
  platform::WindowHandle owner = nullptr;
  qt::WindowView* view = nullptr;
  std::vector<Message> messages;
  std::function<bool(const Message&)> waiting;
  QEventLoop loop;
};

TEST_F(QtViewTest, DrawsEveryControlAndSavesAScreenshot) {
  const QImage image = shot();
  const std::string path = (std::filesystem::current_path() / "ui_smoke.png").string();
  ASSERT_TRUE(qt::saveWindowImage(model, path));
  std::cout << "screenshot: " << path << std::endl;

  EXPECT_EQ(view->clientArea()->size(), QSize(430, 250));
  // The status line's error colours, inside its sunken edge.
  EXPECT_EQ(image.pixelColor(inClient(14, 184)), QColor(255, 0, 0));
  // The progress bar: bar colour up to half the width, button face after.
  EXPECT_EQ(image.pixelColor(inClient(12, 216)), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(inClient(417, 216)), QColor(236, 233, 216));
  // A grid data cell's white background (its text sits further right).
  EXPECT_EQ(image.pixelColor(inClient(10 + 1 + 80 + 25 + 23, 40 + 1 + 18 * 4 + 2)), QColor(255, 255, 255));
  // Chinese text is drawn: the red status line holds light glyph pixels.
  int glyph = 0;
  for (int x = 14; x < 300; ++x) {
    for (int y = 184; y < 202; ++y) glyph += image.pixelColor(inClient(x, y)).green() > 128;
  }
  EXPECT_GT(glyph, 50);
  // The window is not blank.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20);
}

TEST_F(QtViewTest, AClickOnAButtonReachesTheOwnerAsItsCommand) {
  QWidget* button = view->controlWidget(kAuto);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(), "F9:Auto erase-burn-verify");
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_COMMAND; }));
  EXPECT_EQ(messages.back().w, static_cast<WPARAM>(kAuto));
  EXPECT_EQ(messages.back().l, COMMAND_FROM_CONTROL);

  // A disabled button gives no command.
  model.setEnabled(kAuto, false);
  settle();
  messages.clear();
  QTest::mouseClick(button, Qt::LeftButton);
  settle();
  platform::dispatchPending();
  EXPECT_TRUE(messages.empty());
}

TEST_F(QtViewTest, ACheckBoxClickIsInTheModelBeforeTheCommandArrives) {
  QTest::mouseClick(view->controlWidget(kEditMode), Qt::LeftButton);
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_COMMAND && m.w == kEditMode; }));
  EXPECT_TRUE(model.isChecked(kEditMode));
}

TEST_F(QtViewTest, KeysAreOfferedToTheOwnerFirst) {
  auto* edit = static_cast<QLineEdit*>(view->controlWidget(kPath));
  model.setText(kPath, "");
  model.setFocus(kPath);
  settle();
  ASSERT_TRUE(edit->hasFocus());
  // F9 is the owner's: swallowed.
  QTest::keyClick(edit, Qt::Key_F9);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().id, UI_KEY_DOWN);
  EXPECT_EQ(messages.back().w, KEY_F9);
  // Letters the owner leaves alone reach the edit, in capitals.
  messages.clear();
  QTest::keyClick(edit, Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].w, KEY_CONTROL);
  EXPECT_EQ(messages[1].id, UI_KEY_DOWN);
  EXPECT_EQ(messages[1].w, KEY_O);
  EXPECT_EQ(messages[1].l, static_cast<LPARAM>(MOD_CONTROL));
  QTest::keyClicks(edit, "q5a");  // Q is the owner's
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_EDIT_CHANGE && selectionEnd(m.l) == 2; }));
  EXPECT_EQ(messages.back().w, static_cast<WPARAM>(kPath));
  EXPECT_EQ(model.text(kPath), "5A");
  EXPECT_EQ(model.selection(kPath), (Selection{2, 2}));
  EXPECT_EQ(edit->text(), "5A");
  // Esc that the owner leaves alone is the dialog's cancel.
  messages.clear();
  QTest::keyClick(edit, Qt::Key_Escape);
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_COMMAND; }));
  EXPECT_EQ(messages.back().w, static_cast<WPARAM>(IDCANCEL));
  EXPECT_EQ(messages.back().l, COMMAND_FROM_DIALOG_KEY);
}

TEST_F(QtViewTest, ACellClickMovesTheFocusAndSaysWhereInTheCell) {
  QWidget* grid = view->controlWidget(kGrid);
  // Row 3, column 2, 20 pixels into its 25.
  const QPoint at(1 + 80 + 25 + 20, 1 + 18 * 3 + 5);
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_CELL_CLICK; }));
  const LPARAM l = messages.back().l;
  EXPECT_EQ(messages.back().w, static_cast<WPARAM>(kGrid));
  EXPECT_EQ(clickRow(l), 3);
  EXPECT_EQ(clickCol(l), 2);
  EXPECT_EQ(clickX(l), 20);
  EXPECT_EQ(clickY(l), 5);
  EXPECT_EQ(model.focusCell(kGrid), (CellPos{3, 2}));
  EXPECT_EQ(model.focus(), kGrid);
}

TEST_F(QtViewTest, PickingAChipTypeIsASelectionChange) {
  auto* box = static_cast<QComboBox*>(view->controlWidget(kTypes));
  EXPECT_EQ(box->currentText(), "25X16");
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Up);
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_SELECTION_CHANGE; }));
  EXPECT_EQ(messages.back().l, 3);
  EXPECT_EQ(model.currentItem(kTypes), 3);
}

TEST_F(QtViewTest, TheCloseBoxAsksTheOwner) {
  view->close();
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_CLOSE; }));
  EXPECT_TRUE(view->isVisible()) << "the owner decides";
}

TEST_F(QtViewTest, TheWorkerThreadDrivesTheProgressBar) {
  std::thread worker([this] {
    for (int percent = 0; percent <= 100; percent += 10) {
      BatchUpdate batch(model);
      model.setPosition(kProgress, percent);
      model.setText(kProgress, "read" + std::to_string(percent) + "%");
    }
  });
  worker.join();
  const QImage image = shot();
  // Full: the bar colour reaches the right end.
  EXPECT_EQ(image.pixelColor(inClient(417, 216)), QColor(0, 255, 0));
}

TEST_F(QtViewTest, AMessageBoxFromTheWorkerWaitsForTheAnswer) {
  // Answers the box as soon as it shows, from the GUI thread.
  struct Answerer : QObject {
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* box = qobject_cast<QMessageBox*>(watched);
      if (box && event->type() == QEvent::Show) {
        QMetaObject::invokeMethod(box, [box] { box->button(QMessageBox::No)->click(); }, Qt::QueuedConnection);
      }
      return false;
    }
  } answerer;
  qApp->installEventFilter(&answerer);
  int answer = 0;
  std::thread worker([&] {
    answer = prompter().messageBox({owner, "Save the changes?", "提示", MB_YESNO | MB_ICONQUESTION});
    platform::postMessage(owner, UI_FIRST + 0x80, 0, 0);  // tells the test it is back
  });
  const bool back = waitFor([](const Message& m) { return m.id == UI_FIRST + 0x80; });
  worker.join();
  qApp->removeEventFilter(&answerer);
  ASSERT_TRUE(back);
  EXPECT_EQ(answer, IDNO);
}

TEST_F(QtViewTest, MenuItemsFollowTheModelAndPostTheirCommand) {
  QAction* open = menuAction("Open(&O)");
  QAction* sound = menuAction("Notifysound");
  QAction* fill = menuAction("Fill file(&F)");
  ASSERT_TRUE(open && sound && fill);
  EXPECT_FALSE(fill->isEnabled()) << "grayed";
  EXPECT_TRUE(sound->isChecked());
  EXPECT_FALSE(open->isCheckable()) << "an unchecked item shows no mark";
  sound->trigger();
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_COMMAND; }));
  EXPECT_EQ(messages.back().w, 32810u);
  EXPECT_EQ(messages.back().l, COMMAND_FROM_MENU);
  EXPECT_TRUE(sound->isChecked()) << "the owner decides the check mark, not the click";
  model.checkMenuItem(32810, false);
  model.enableMenuItem(32801, true);
  settle();
  EXPECT_FALSE(sound->isChecked());
  EXPECT_TRUE(fill->isEnabled());
  EXPECT_EQ(menuAction("Fill file(&F)"), fill) << "state changes update the menu in place";
}

// Alt and a letter open each title: one without its own "&" takes its first
// letter no other title has. An item shows the key that runs its command.
TEST_F(QtViewTest, TheBarsTitlesOpenFromTheKeyboardAndItemsShowTheirKeys) {
  MenuItem open;
  open.id = 1004;
  open.text = "Open(&O)";
  open.shortcut = "Ctrl+O";
  MenuItem auto_;
  auto_.id = 1019;
  auto_.text = "Auto(&A)";
  auto_.shortcut = "F9";
  MenuItem separator;
  separator.separator = true;
  Menu menu;
  for (const char* title : {"File", "Find", "&Set", "Fire", "Set"}) {
    MenuItem popup;
    popup.text = title;
    popup.items = {separator};
    menu.popups.push_back(popup);
  }
  menu.popups[0].items = {open, auto_};
  model.setMenu(menu);
  settle();
  QStringList titles;
  for (QAction* popup : view->menuBar()->actions()) titles << popup->text();
  EXPECT_EQ(titles, (QStringList{"&File", "F&ind", "&Set", "Fi&re", "S&et"}));
  QAction* openAction = menuAction("Open(&O)");
  QAction* autoAction = menuAction("Auto(&A)");
  ASSERT_TRUE(openAction && autoAction);
  EXPECT_EQ(openAction->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(autoAction->shortcut(), QKeySequence(Qt::Key_F9));
  // The window's hot-key table runs the keys; Qt only while the menu is open.
  EXPECT_EQ(openAction->shortcutContext(), Qt::WidgetShortcut);
  // Alt+I opens the second title, from the keyboard.
  view->activateWindow();
  QApplication::setActiveWindow(view);
  QTest::keyClick(view, Qt::Key_I, Qt::AltModifier);
  settle();
  QMenu* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(shown, nullptr) << "no menu opened";
  EXPECT_EQ(shown, view->menuBar()->actions()[1]->menu());
  shown->hide();
}

TEST_F(QtViewTest, TheScrollBarReportsAndLeavesTheThumbToTheOwner) {
  auto* bar = static_cast<QScrollBar*>(view->controlWidget(kScroll));
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_SCROLL; }));
  EXPECT_EQ(messages.back().w, static_cast<WPARAM>(kScroll));
  EXPECT_EQ(scrollCode(messages.back().l), SCROLL_LINE_DOWN);
  EXPECT_EQ(bar->value(), 0);
  model.setPosition(kScroll, 1);
  settle();
  EXPECT_EQ(bar->value(), 1);
  EXPECT_EQ(bar->maximum(), 50);
}

TEST_F(QtViewTest, WheelAndDroppedFilesOnTheGridReachTheOwner) {
  QWidget* grid = view->controlWidget(kGrid);
  const QPointF at(40, 40);
  QWheelEvent wheel(at, grid->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid, &wheel);
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_WHEEL; }));
  EXPECT_EQ(messages.back().w, static_cast<WPARAM>(kGrid));
  EXPECT_EQ(messages.back().l, -120);

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/first image.bin"), QUrl::fromLocalFile("/tmp/second.rom")});
  QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &drop);
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_DROP_FILES; }));
  const DropHandle handle = dropFromParam(messages.back().l);
  EXPECT_EQ(messages.back().w, static_cast<WPARAM>(kGrid));
  ASSERT_EQ(dropFileCount(handle), 2u);
  EXPECT_EQ(dropFileName(handle, 0), "/tmp/first image.bin");
  EXPECT_TRUE(releaseDrop(handle));
}

// A file manager moves a file dropped with Shift, or between folders of one
// disk: the grid takes it as a copy, so the file stays where it was; a drag
// that can only move is refused.
TEST_F(QtViewTest, AFileDroppedOnTheGridIsACopyNeverAMove) {
  QWidget* grid = view->controlWidget(kGrid);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/image.bin")});
  const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(QPoint(40, 40), both, &mime, Qt::LeftButton, Qt::ShiftModifier);
  enter.setDropAction(Qt::MoveAction);
  QApplication::sendEvent(grid, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(40, 40), both, &mime, Qt::LeftButton, Qt::ShiftModifier);
  drop.setDropAction(Qt::MoveAction);
  QApplication::sendEvent(grid, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  ASSERT_TRUE(waitFor([](const Message& m) { return m.id == UI_DROP_FILES; }));
  EXPECT_TRUE(releaseDrop(dropFromParam(messages.back().l)));

  messages.clear();
  QDragEnterEvent moveOnly(QPoint(40, 40), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  moveOnly.ignore();
  QApplication::sendEvent(grid, &moveOnly);
  EXPECT_FALSE(moveOnly.isAccepted());
  QDropEvent moveDrop(QPointF(40, 40), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  moveDrop.ignore();
  QApplication::sendEvent(grid, &moveDrop);
  EXPECT_FALSE(moveDrop.isAccepted());
  settle();
  for (const Message& m : messages) EXPECT_NE(m.id, UI_DROP_FILES);
}

TEST_F(QtViewTest, AnIconButtonSoundsOncePerEntryAndOnClick) {
  ScriptedPrompter sounds;
  PrompterScope scope(sounds);
  model.setSounds(kAuto, "sound/mouthsound.wav", "sound/mouthsound.wav");
  settle();
  QWidget* button = view->controlWidget(kAuto);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(button, &enter);
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(sounds.prompts().size(), 1u) << "once per entry";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(sounds.prompts().size(), 2u);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(sounds.prompts().size(), 3u);
  EXPECT_EQ(sounds.last()->kind, ScriptedPrompter::Kind::Sound);
  EXPECT_EQ(sounds.last()->path, "sound/mouthsound.wav");
  // Disabled: no hover sound.
  QApplication::sendEvent(button, &leave);
  model.setEnabled(kAuto, false);
  settle();
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(sounds.prompts().size(), 3u);
}

TEST_F(QtViewTest, AComputedFaceIsDrawnAndSwappedWhileHovered) {
  constexpr int kFace = 901;
  constexpr int kHoverFace = 902;
  registerImagePixels(kFace, 120, 30, std::vector<std::uint32_t>(120 * 30, 0xFF0AC80A));
  registerImagePixels(kHoverFace, 120, 30, std::vector<std::uint32_t>(120 * 30, 0xFFC80A0A));
  model.updateControl(kAuto, [](Control& c) {
    c.look.faceImage = kFace;
    c.look.hoverFaceImage = kHoverFace;
  });
  QWidget* button = view->controlWidget(kAuto);
  const QPoint plain = inClient(300 + 118, 10 + 28);  // a corner: no icon, caption or border
  EXPECT_EQ(shot().pixelColor(plain), QColor(10, 200, 10));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(shot().pixelColor(plain), QColor(200, 10, 10));
}

TEST_F(QtViewTest, AModalDialogRunsUntilItsOwnerEndsIt) {
  WindowModel dialog;
  dialog.setOwner(owner);
  dialog.setCaption("Address location");
  dialog.setClientSize(240, 80);
  Control ok;
  ok.id = IDOK;
  ok.kind = ControlKind::Button;
  ok.text = "OK";
  ok.rect = {20, 40, 80, 26};
  dialog.addControl(ok);
  auto& host = static_cast<qt::QtHost&>(windowHost());
  // The owner ends the dialog from its command handler, as an OK button does.
  waiting = [&](const Message& m) {
    if (m.id == UI_COMMAND && m.w == IDOK) host.endModal(dialog, 5);
    return false;
  };
  bool wasModal = false;
  QTimer::singleShot(0, [&] {
    qt::WindowView* shown = host.viewOf(dialog);
    if (!shown) return;
    wasModal = QApplication::activeModalWidget() == shown;
    QTest::mouseClick(shown->controlWidget(IDOK), Qt::LeftButton);
  });
  EXPECT_EQ(host.runModal(dialog), 5);
  waiting = nullptr;
  EXPECT_TRUE(wasModal);
  EXPECT_EQ(host.viewOf(dialog), nullptr);
  EXPECT_FALSE(dialog.window().visible);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(QtViewTest, TheQtLoopDispatchesTimersOfTheGuiThread) {
  ASSERT_TRUE(platform::setTimer(owner, 7, 5));
  const bool fired = waitFor([](const Message& m) { return m.id == platform::WM_TIMER && m.w == 7; });
  platform::killTimer(owner, 7);
  EXPECT_TRUE(fired);
}

TEST(QtPrompter, WindowsFiltersBecomeNameFilters) {
  EXPECT_EQ(qt::nameFilters("*.bin;*.rom files(*.bin;*.rom)|*.bin;*.rom|All files(*.*)|*.*||"),
            QStringList({"*.bin;*.rom files(*.bin;*.rom) (*.bin *.rom)", "All files(*.*) (*.*)"}));
  EXPECT_EQ(qt::nameFilters("bin file(*.bin)|*.bin||ignored|*.x"), QStringList({"bin file(*.bin) (*.bin)"}));
  EXPECT_TRUE(qt::nameFilters("").isEmpty());
  EXPECT_TRUE(qt::nameFilters("dangling").isEmpty());
}

}  // namespace
}  // namespace brevix::ui
