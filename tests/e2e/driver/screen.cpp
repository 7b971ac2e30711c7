#include "tests/e2e/driver/screen.h"

#include <QApplication>

#include "platform/ui/qt/qt_convert.h"
#include "platform/ui/qt/window_view.h"

namespace brevix::e2e {
namespace {

constexpr const char* kViewClass = "brevix::ui::qt::WindowView";

// The view lives in the program; only its inline accessor is used here, so
// the driver needs none of the view's code.
ShownWindow AsWindow(QWidget* widget) {
  if (widget == nullptr || !widget->isVisible() || !widget->inherits(kViewClass)) return {};
  auto* view = static_cast<ui::qt::WindowView*>(widget);
  return ShownWindow{view, &view->model()};
}

template <typename Dialog>
Dialog* Shown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<Dialog*>(widget); found != nullptr && found->isVisible()) return found;
  }
  return nullptr;
}

}  // namespace

std::vector<ShownWindow> ShownWindows() {
  std::vector<ShownWindow> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (ShownWindow window = AsWindow(widget)) windows.push_back(window);
  }
  return windows;
}

ShownWindow MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->parentWidget() != nullptr) continue;
    if (ShownWindow window = AsWindow(widget)) return window;
  }
  return {};
}

ShownWindow ActiveWindow() {
  if (ShownWindow modal = AsWindow(QApplication::activeModalWidget())) return modal;
  if (ShownWindow active = AsWindow(QApplication::activeWindow())) return active;
  return MainWindow();
}

ShownWindow WindowWithControl(int id) {
  if (ShownWindow active = ActiveWindow(); active && active.model->hasControl(id)) return active;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (ShownWindow window = AsWindow(widget); window && window.model->hasControl(id)) return window;
  }
  return {};
}

// The view places every control's widget on its client area at the
// control's rectangle; the last one there lies on top.
QWidget* ControlWidget(const ShownWindow& window, int id) {
  if (!window) return nullptr;
  const std::optional<ui::Rect> rect = window.model->rect(id);
  auto* view = static_cast<ui::qt::WindowView*>(window.view);
  if (!rect || view->clientArea() == nullptr) return nullptr;
  const QRect place = ui::qt::toQRect(*rect);
  QWidget* found = nullptr;
  for (QObject* child : view->clientArea()->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget != nullptr && widget->isVisible() && widget->geometry() == place) found = widget;
  }
  return found;
}

QWidget* KeyTarget() {
  if (QWidget* focus = QApplication::focusWidget()) return focus;
  const ShownWindow window = ActiveWindow();
  if (!window) return nullptr;
  if (QWidget* control = ControlWidget(window, window.model->focus())) return control;
  return window.view;
}

QFileDialog* ShownFileDialog() { return Shown<QFileDialog>(); }

QMessageBox* ShownMessageBox(const QString& text) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->isVisible() && box->text() == text) return box;
  }
  return nullptr;
}

QMessageBox* AnyMessageBox() { return Shown<QMessageBox>(); }

void DismissQtDialogs() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible()) dialog->reject();
  }
}

}  // namespace brevix::e2e
