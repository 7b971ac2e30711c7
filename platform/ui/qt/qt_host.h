// The window host of the GUI: a WindowView per shown model, modal runs in
// nested event loops. Calls from other threads are carried over to the GUI
// thread and wait there.
#pragma once

#include <QPointer>

#include <map>
#include <vector>

#include "platform/ui/qt/window_view.h"
#include "platform/ui/window_host.h"

class QEventLoop;

namespace brevix::ui::qt {

class QtHost final : public WindowHost {
 public:
  QtHost();
  ~QtHost() override;

  bool showWindow(WindowModel& model) override;
  void closeWindow(WindowModel& model) override;
  int runModal(WindowModel& model) override;
  void endModal(WindowModel& model, int code) override;

  WindowView* viewOf(const WindowModel& model) const;
  // The window a box or a dialog of `owner` belongs on: the view whose
  // model posts to it, else the innermost modal one, else the newest.
  QWidget* parentFor(platform::WindowHandle owner) const;
  // Ends every modal run with IDCANCEL and closes every window.
  void closeAll();

 private:
  struct Run {
    WindowModel* model;
    QEventLoop* loop;
    int code;
    bool ended;
  };
  WindowView* open(WindowModel& model, bool modal);
  void forget(WindowModel& model, bool now);

  std::map<const WindowModel*, QPointer<WindowView>> views_;
  std::vector<Run*> runs_;  // innermost last
};

}  // namespace brevix::ui::qt
