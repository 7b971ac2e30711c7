/*
 * Picks the host that shows windows and runs modal dialogs without a screen.
 * HeadlessHost::runModal adds a Run and dispatches messages; their handlers call endModal or
 * closeWindow, which mark that Run as ended, and the loop stops at its next test.
 */
#include "platform/ui/window_host.h"

#include <algorithm>
#include <atomic>

#include "platform/message_queue.h"
#include "platform/ui/prompter.h"

namespace brevix::ui {

namespace {

std::atomic<WindowHost*>& registeredHost() {
  static std::atomic<WindowHost*> host{nullptr};
  return host;
}

}  // namespace

WindowHost& windowHost() {
  static HeadlessHost headless;
  WindowHost* host = registeredHost().load();
  return host ? *host : headless;
}

void setWindowHost(WindowHost* host) { registeredHost().store(host); }

bool HeadlessHost::showWindow(WindowModel& model) {
  if (model.window().visible) return false;
  model.setVisible(true);
  return true;
}

void HeadlessHost::closeWindow(WindowModel& model) {
  model.setVisible(false);
  for (Run& run : runs_) {
    // A run that has ended keeps its code, so closing the window after endModal does not turn the
    // answer into IDCANCEL.
    if (run.model == &model && !run.ended) {
      run.ended = true;
      run.code = IDCANCEL;
    }
  }
}

int HeadlessHost::runModal(WindowModel& model) {
  model.setVisible(true);
  runs_.push_back(Run{&model, false, IDCANCEL});
  // An index, not a reference, because a nested runModal may grow runs_ and move its elements.
  const std::size_t index = runs_.size() - 1;
  // Ends when the owner ends the dialog or when nothing is left to handle:
  // without a person there, no more input can come.
  while (!runs_[index].ended && platform::dispatchPending() > 0) {
  }
  const int code = runs_[index].code;
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(index));
  model.setVisible(false);
  return code;
}

void HeadlessHost::endModal(WindowModel& model, int code) {
  for (Run& run : runs_) {
    if (run.model == &model && !run.ended) {
      run.ended = true;
      run.code = code;
    }
  }
}

}  // namespace brevix::ui
