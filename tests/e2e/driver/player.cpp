#include "tests/e2e/driver/player.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QAction>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

#include "platform/ui/qt/grid_widget.h"
#include "tests/app/language/shown_texts.h"
#include "tests/e2e/driver/screen.h"

namespace brevix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStepTimeout = std::chrono::seconds(60);
constexpr int kTickMs = 20;
// After a failure the driver keeps closing what is shown; a program that
// still runs after this is ended, so the caller's wait ends too.
constexpr int kGiveUpMs = 15000;
constexpr int kExitGivenUp = 70;

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::optional<QMessageBox::StandardButton> ButtonNamed(const std::string& name) {
  if (name == "OK") return QMessageBox::Ok;
  if (name == "Yes") return QMessageBox::Yes;
  if (name == "No") return QMessageBox::No;
  if (name == "Cancel") return QMessageBox::Cancel;
  return std::nullopt;
}

// A user's click lands on whatever lies on top at that point.
void ClickAt(QWidget* area, QPoint point) {
  QWidget* top = area->childAt(point);
  if (top == nullptr) top = area;
  QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, top->mapFrom(area, point));
}

std::optional<QPoint> CellCentre(const ShownWindow& window, const Step& step) {
  QWidget* grid = ControlWidget(window, step.id);
  const std::optional<ui::Rect> cell = window.model->cellRect(step.id, step.row, step.col);
  if (grid == nullptr || !cell) return std::nullopt;
  const QPoint inGrid(ui::qt::GridWidget::kFrame + cell->x + cell->w / 2, ui::qt::GridWidget::kFrame + cell->y + cell->h / 2);
  return grid->mapToParent(inGrid);
}

// Keys go to the window in front, as on a desktop; the offscreen platform
// does not make the window under a closed dialog active again by itself,
// which would leave no widget with the keyboard focus.
QWidget* TypingTarget() {
  QWidget* target = KeyTarget();
  if (target != nullptr && QApplication::focusWidget() == nullptr) {
    QApplication::setActiveWindow(target->window());
    if (QWidget* focus = QApplication::focusWidget()) target = focus;
  }
  return target;
}

// A file dragged from a file manager: the drag enters, then drops.
void DropFile(QWidget* target, const std::string& path) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(Q(path))});
  const QPoint centre = target->rect().center();
  QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

// The enabled item of the main window's menu bar that reads `text`.
QAction* MenuItem(const std::string& text) {
  const ShownWindow main = MainWindow();
  auto* window = main ? qobject_cast<QMainWindow*>(main.view) : nullptr;
  if (window == nullptr) return nullptr;
  for (QAction* action : window->menuBar()->findChildren<QAction*>()) {
    if (action->text().toStdString() == text && action->isEnabled()) return action;
  }
  return nullptr;
}

// Every text a user reads now: the program's shown windows, their menus
// (but the item `except`), and Qt's message boxes and file dialogs. The
// Chinese ones among them.
std::vector<std::string> ChineseShown(int except) {
  std::vector<std::string> texts;
  for (const ShownWindow& window : ShownWindows()) {
    for (const std::string& text : app::testing::ShownTexts(*window.model, {except})) texts.push_back(text);
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible()) continue;
    texts.push_back(widget->windowTitle().toStdString());
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
      texts.push_back(box->text().toStdString());
      for (QAbstractButton* button : box->buttons()) texts.push_back(button->text().toStdString());
    }
  }
  return app::testing::ChineseAmong(texts);
}

bool IsAction(Verb verb) {
  switch (verb) {
    case Verb::Key:
    case Verb::RepeatKey:
    case Verb::Drop:
    case Verb::Type:
    case Verb::Click:
    case Verb::ClickCell:
    case Verb::File:
    case Verb::Answer:
    case Verb::Shot:
    case Verb::ShotMenu:
    case Verb::ShotBox:
    case Verb::ShotActive:
    case Verb::Resize:
    case Verb::Menu:
    case Verb::Touch:
    case Verb::Close: return true;
    default: return false;
  }
}

bool ControlIs(const Step& step) {
  const ShownWindow window = WindowWithControl(step.id);
  if (!window) return false;
  const ui::WindowModel& model = *window.model;
  switch (step.verb) {
    case Verb::WaitText: return model.text(step.id) == step.text;
    case Verb::WaitCell: return model.cellText(step.id, step.row, step.col) == step.text;
    case Verb::WaitEnabled: return model.isEnabled(step.id);
    case Verb::WaitDisabled: return !model.isEnabled(step.id);
    case Verb::WaitVisible: return model.isVisibleControl(step.id);
    case Verb::WaitHidden: return !model.isVisibleControl(step.id);
    case Verb::WaitFocus: return model.focus() == step.id;
    default: return false;
  }
}

// What a user would look at when a step does not come true.
std::string DescribeScreen(const Step& step) {
  std::string seen;
  const ShownWindow window = step.id != 0 ? WindowWithControl(step.id) : ActiveWindow();
  if (window) {
    seen += "window \"" + window.model->window().caption + "\"";
    if (step.id != 0) {
      seen += ", control " + std::to_string(step.id) + " text \"" + window.model->text(step.id) + "\"" +
              (window.model->isEnabled(step.id) ? " enabled" : " disabled") +
              (window.model->isVisibleControl(step.id) ? " visible" : " hidden");
    }
    seen += ", focus " + std::to_string(window.model->focus());
  } else {
    seen += "no window";
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
      seen += ", message box \"" + box->text().toStdString() + "\"";
    }
    if (auto* files = qobject_cast<QFileDialog*>(widget); files != nullptr && files->isVisible()) seen += ", file dialog";
  }
  return seen;
}

}  // namespace

Player::Player(std::vector<Step> steps, QString reportPath)
    : steps_(std::move(steps)), reportPath_(std::move(reportPath)) {
  deadline_ = Clock::now() + kStepTimeout;
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start(kTickMs);
}

Player::Player(const std::string& error, QString reportPath) : reportPath_(std::move(reportPath)) {
  QTimer::singleShot(0, this, [this, error] { Fail("script: " + error); });
}

void Player::Tick() {
  if (ended_) return;
  if (done_ == steps_.size()) {
    Finish();
    return;
  }
  if (next_ == steps_.size()) return;  // the last action is still on its way
  const Step& step = steps_[next_];
  if (TryStep(step)) {
    ++next_;
    deadline_ = Clock::now() + kStepTimeout;
  } else if (Clock::now() > deadline_) {
    Fail("line " + std::to_string(step.line) + " \"" + step.source + "\" timed out; " + DescribeScreen(step));
  }
}

bool Player::TryStep(const Step& step) {
  const bool ready = [&step] {
    switch (step.verb) {
      case Verb::Key:
      case Verb::RepeatKey:
      case Verb::Type: return KeyTarget() != nullptr;
      case Verb::Drop: return ControlWidget(WindowWithControl(step.id), step.id) != nullptr;
      case Verb::Click: {
        QWidget* widget = ControlWidget(WindowWithControl(step.id), step.id);
        return widget != nullptr && widget->isEnabled();
      }
      case Verb::ClickCell: return CellCentre(WindowWithControl(step.id), step).has_value();
      case Verb::File: return ShownFileDialog() != nullptr;
      case Verb::Answer: return ShownMessageBox(Q(step.more)) != nullptr;
      case Verb::Shot:
      case Verb::ShotMenu:
      case Verb::Resize:
      case Verb::NoChinese:
      case Verb::Close: return static_cast<bool>(MainWindow());
      case Verb::ShotBox: return AnyMessageBox() != nullptr;
      case Verb::ShotActive: return static_cast<bool>(ActiveWindow());
      case Verb::Touch: return true;
      case Verb::Menu: return MenuItem(step.text) != nullptr;
      case Verb::WaitFile: return QFileInfo::exists(Q(step.text));
      default: return ControlIs(step);
    }
  }();
  if (!ready) return false;
  if (step.verb == Verb::NoChinese) {
    std::string found;
    for (const std::string& text : ChineseShown(step.id)) found += " \"" + text + "\"";
    if (!found.empty()) {
      Fail("line " + std::to_string(step.line) + ": Chinese shown:" + found);
      return false;
    }
  }
  if (!IsAction(step.verb)) {
    Report("done line " + std::to_string(step.line));
    ++done_;
    return true;
  }
  // From a fresh timer event: an action that opens a dialog runs the
  // dialog's loop inside it, and this timer keeps ticking meanwhile.
  const std::size_t index = next_;
  QTimer::singleShot(0, this, [this, index] {
    if (ended_) return;
    Report("acting line " + std::to_string(steps_[index].line));
    ++done_;
    Act(steps_[index]);
  });
  return true;
}

void Player::Act(const Step& step) {
  switch (step.verb) {
    case Verb::Key: {
      const QKeySequence sequence = QKeySequence::fromString(Q(step.text), QKeySequence::PortableText);
      if (sequence.isEmpty()) return Fail("line " + std::to_string(step.line) + ": no such key \"" + step.text + "\"");
      QWidget* target = TypingTarget();
      if (target != nullptr) QTest::keyClick(target, sequence[0].key(), sequence[0].keyboardModifiers());
      break;
    }
    case Verb::RepeatKey: {
      const QKeySequence sequence = QKeySequence::fromString(Q(step.text), QKeySequence::PortableText);
      if (sequence.isEmpty()) return Fail("line " + std::to_string(step.line) + ": no such key \"" + step.text + "\"");
      if (QWidget* target = TypingTarget()) {
        QKeyEvent press(QEvent::KeyPress, sequence[0].key(), sequence[0].keyboardModifiers(), QString(), true);
        QApplication::sendEvent(target, &press);
      }
      break;
    }
    case Verb::Drop:
      if (QWidget* target = ControlWidget(WindowWithControl(step.id), step.id)) DropFile(target, step.text);
      break;
    case Verb::Type:
      if (QWidget* target = TypingTarget()) QTest::keyClicks(target, Q(step.text));
      break;
    case Verb::Click: {
      const ShownWindow window = WindowWithControl(step.id);
      if (QWidget* widget = ControlWidget(window, step.id)) {
        ClickAt(widget->parentWidget(), widget->geometry().center());
      }
      break;
    }
    case Verb::ClickCell: {
      const ShownWindow window = WindowWithControl(step.id);
      const std::optional<QPoint> centre = CellCentre(window, step);
      if (QWidget* grid = ControlWidget(window, step.id); grid != nullptr && centre) ClickAt(grid->parentWidget(), *centre);
      break;
    }
    case Verb::File: {
      QFileDialog* dialog = ShownFileDialog();
      auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
      if (name == nullptr) return Fail("line " + std::to_string(step.line) + ": the file dialog has no name field");
      // Typed whole: no completion list pops up over the name field.
      name->setCompleter(nullptr);
      name->setFocus();
      name->selectAll();
      QTest::keyClicks(name, Q(step.text));
      QTest::keyClick(name, Qt::Key_Return);
      break;
    }
    case Verb::Answer: {
      QMessageBox* box = ShownMessageBox(Q(step.more));
      const std::optional<QMessageBox::StandardButton> which = ButtonNamed(step.text);
      QAbstractButton* button = box != nullptr && which ? box->button(*which) : nullptr;
      if (button == nullptr) return Fail("line " + std::to_string(step.line) + ": no button " + step.text);
      QTest::mouseClick(button, Qt::LeftButton);
      break;
    }
    case Verb::Shot:
      if (!MainWindow().view->grab().save(Q(step.text), "PNG")) {
        return Fail("line " + std::to_string(step.line) + ": cannot save " + step.text);
      }
      break;
    case Verb::ShotMenu: {
      auto* window = qobject_cast<QMainWindow*>(MainWindow().view);
      const QList<QAction*> titles = window != nullptr ? window->menuBar()->actions() : QList<QAction*>();
      QMenu* menu = step.id >= 1 && step.id <= titles.size() ? titles[step.id - 1]->menu() : nullptr;
      if (menu == nullptr) return Fail("line " + std::to_string(step.line) + ": no menu " + std::to_string(step.id));
      menu->popup(window->mapToGlobal(QPoint(0, 0)));
      QApplication::processEvents();
      const bool saved = menu->grab().save(Q(step.text), "PNG");
      menu->hide();
      if (!saved) return Fail("line " + std::to_string(step.line) + ": cannot save " + step.text);
      break;
    }
    case Verb::ShotBox: {
      QMessageBox* box = AnyMessageBox();
      if (box == nullptr || !box->grab().save(Q(step.text), "PNG")) {
        return Fail("line " + std::to_string(step.line) + ": cannot save " + step.text);
      }
      break;
    }
    case Verb::ShotActive:
      if (!ActiveWindow().view->grab().save(Q(step.text), "PNG")) {
        return Fail("line " + std::to_string(step.line) + ": cannot save " + step.text);
      }
      break;
    case Verb::Resize: MainWindow().view->resize(step.id, step.row); break;
    case Verb::Menu:
      if (QAction* item = MenuItem(step.text)) item->trigger();
      break;
    case Verb::Touch:
      if (QFile file(Q(step.text)); !file.open(QIODevice::WriteOnly)) {
        return Fail("line " + std::to_string(step.line) + ": cannot make " + step.text);
      }
      break;
    case Verb::Close: CloseMainWindow(); break;
    default: break;
  }
  if (done_ == steps_.size()) Finish();
}

void Player::Finish() {
  if (ended_) return;
  ended_ = true;
  timer_.stop();
  Report("ok");
}

void Player::Fail(const std::string& why) {
  if (ended_) return;
  ended_ = true;
  Report("failed: " + why);
  disconnect(&timer_, nullptr, this, nullptr);
  connect(&timer_, &QTimer::timeout, this, [this] {
    DismissQtDialogs();
    CloseMainWindow();
  });
  timer_.start(500);
  QTimer::singleShot(kGiveUpMs, [] { std::_Exit(kExitGivenUp); });
}

void Player::Report(const std::string& line) {
  std::FILE* out = std::fopen(reportPath_.toLocal8Bit().constData(), "a");
  if (out == nullptr) return;
  std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

void Player::CloseMainWindow() {
  if (const ShownWindow main = MainWindow()) main.view->close();
}

}  // namespace brevix::e2e
