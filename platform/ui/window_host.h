// Shows window models on the screen: the Qt view in the GUI program, a
// headless host everywhere else (tests, tools). Call it on the GUI thread,
// the thread whose platform queue the host dispatches.
//
// A model must stay alive until it is closed (closeWindow, or runModal
// returned).
#pragma once

#include <vector>

#include "platform/ui/window_model.h"

namespace brevix::ui {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Shows a window that lives beside the others; false when it is shown already.
  virtual bool showWindow(WindowModel& model) = 0;
  // Hides and forgets it; a modal run of it returns IDCANCEL unless ended.
  virtual void closeWindow(WindowModel& model) = 0;
  // Shows the window modal to the others and handles messages until
  // endModal(model, code) is called by the owner's handlers; returns that
  // code and closes the window.
  virtual int runModal(WindowModel& model) = 0;
  virtual void endModal(WindowModel& model, int code) = 0;
};

// The registered host, else the headless one. Never null.
WindowHost& windowHost();
// Registers a host (not owned); null restores the headless one.
void setWindowHost(WindowHost* host);

// The headless host marks models visible, and its modal run dispatches the
// calling thread's platform queue until the dialog is ended or nothing is
// left to dispatch, which answers IDCANCEL: tests post their input first.
class HeadlessHost final : public WindowHost {
 public:
  bool showWindow(WindowModel& model) override;
  void closeWindow(WindowModel& model) override;
  int runModal(WindowModel& model) override;
  void endModal(WindowModel& model, int code) override;

 private:
  struct Run {
    WindowModel* model;
    bool ended;
    int code;
  };
  std::vector<Run> runs_;  // nested modal runs, innermost last
};

}  // namespace brevix::ui
