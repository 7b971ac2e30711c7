#include "platform/ui/qt/qt_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>

#include <algorithm>

#include "platform/ui/prompter.h"
#include "platform/ui/qt/gui_thread.h"

namespace brevix::ui::qt {

QtHost::QtHost() = default;

QtHost::~QtHost() { closeAll(); }

WindowView* QtHost::viewOf(const WindowModel& model) const {
  auto it = views_.find(&model);
  return it == views_.end() ? nullptr : it->second.data();
}

QWidget* QtHost::parentFor(platform::WindowHandle owner) const {
  for (const auto& [model, view] : views_) {
    if (view && owner && model->owner() == owner && view->isVisible()) return view.data();
  }
  for (auto it = runs_.rbegin(); it != runs_.rend(); ++it) {
    if (WindowView* view = viewOf(*(*it)->model)) return view;
  }
  QWidget* active = QApplication::activeWindow();
  if (active) return active;
  for (const auto& [model, view] : views_) {
    if (view && view->isVisible()) return view.data();
  }
  return nullptr;
}

WindowView* QtHost::open(WindowModel& model, bool modal) {
  QWidget* parent = parentFor(nullptr);
  auto* view = new WindowView(model, parent);
  views_[&model] = view;
  if (modal) view->setWindowModality(Qt::ApplicationModal);
  view->adjustSize();
  // Centred on the window it belongs to, or on the screen.
  const QRect area = parent ? parent->frameGeometry() : view->screen()->availableGeometry();
  QRect frame = view->frameGeometry();
  frame.moveCenter(area.center());
  view->move(frame.topLeft());
  view->show();
  model.setVisible(true);
  return view;
}

void QtHost::forget(WindowModel& model, bool now) {
  auto it = views_.find(&model);
  if (it == views_.end()) return;
  if (WindowView* view = it->second.data()) {
    view->allowClose();
    view->detach();
    // Later, normally: the close may come from one of the view's own handlers.
    if (now) {
      delete view;
    } else {
      view->deleteLater();
    }
  }
  views_.erase(it);
  model.setVisible(false);
}

bool QtHost::showWindow(WindowModel& model) {
  return onGuiThread<bool>(
      [this, &model] {
        if (viewOf(model)) return false;
        open(model, false);
        return true;
      },
      false);
}

void QtHost::closeWindow(WindowModel& model) {
  onGuiThread<bool>(
      [this, &model] {
        endModal(model, IDCANCEL);
        forget(model, false);
        return true;
      },
      false);
}

int QtHost::runModal(WindowModel& model) {
  return onGuiThread<int>(
      [this, &model] {
        if (viewOf(model)) return static_cast<int>(IDCANCEL);
        open(model, true);
        QEventLoop loop;
        Run run{&model, &loop, IDCANCEL, false};
        runs_.push_back(&run);
        if (!run.ended) loop.exec();
        runs_.erase(std::find(runs_.begin(), runs_.end(), &run));
        forget(model, false);
        return run.code;
      },
      static_cast<int>(IDCANCEL));
}

void QtHost::endModal(WindowModel& model, int code) {
  onGuiThread<bool>(
      [this, &model, code] {
        for (Run* run : runs_) {
          if (run->model != &model || run->ended) continue;
          run->ended = true;
          run->code = code;
          run->loop->quit();
        }
        return true;
      },
      false);
}

void QtHost::closeAll() {
  for (Run* run : runs_) {
    if (run->ended) continue;
    run->ended = true;
    run->loop->quit();
  }
  while (!views_.empty()) {
    const WindowModel* model = views_.begin()->first;
    forget(const_cast<WindowModel&>(*model), true);
  }
}

}  // namespace brevix::ui::qt
