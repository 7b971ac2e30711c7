// What the driver sees of the program: its window views with their models,
// the widgets of their controls, and Qt's own dialogs.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include <vector>

#include "platform/ui/window_model.h"

namespace brevix::e2e {

// A shown window of the program together with its model.
struct ShownWindow {
  QWidget* view = nullptr;
  ui::WindowModel* model = nullptr;
  explicit operator bool() const { return view != nullptr; }
};

// The window that takes the user's input now: the modal one on top, else
// the active one, else the main window.
ShownWindow ActiveWindow();
// Every window of the program shown now.
std::vector<ShownWindow> ShownWindows();
// The first window the program showed: the one without a parent window.
ShownWindow MainWindow();
// The shown window that has control `id`, the active one first.
ShownWindow WindowWithControl(int id);
// The widget that shows control `id` of `window`: the top one at its place.
QWidget* ControlWidget(const ShownWindow& window, int id);
// Where keys go: the focus widget, else the widget of the model's focus,
// else the active window.
QWidget* KeyTarget();

QFileDialog* ShownFileDialog();
QMessageBox* ShownMessageBox(const QString& text);
// Any message box shown.
QMessageBox* AnyMessageBox();
// Rejects every dialog and message box of Qt's own that is shown.
void DismissQtDialogs();

}  // namespace brevix::e2e
