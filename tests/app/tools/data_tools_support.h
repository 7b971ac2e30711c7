// Driving the data-tool dialogs headless: a window host that runs a test
// script inside each modal run (the script types and clicks into the
// dialog's own window, whose input is dispatched at once) and records the
// windows shown beside the main window; typing as the Qt view does it.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/prompter.h"
#include "platform/ui/window_host.h"
#include "platform/ui/window_model.h"

namespace brevix::app::testing {

inline void PumpAll() {
  while (platform::dispatchPending() > 0) {
  }
}

class ToolHost final : public ui::WindowHost {
 public:
  using Script = std::function<void(ui::WindowModel& dialog)>;

  // The script for the next modal run; a run without one ends at once.
  void Then(Script script) { scripts_.push_back(std::move(script)); }
  std::vector<ui::WindowModel*> Shown() const { return shown_; }

  bool showWindow(ui::WindowModel& model) override {
    shown_.push_back(&model);
    return headless_.showWindow(model);
  }
  void closeWindow(ui::WindowModel& model) override {
    std::erase(shown_, &model);
    headless_.closeWindow(model);
  }
  // The script runs, then Cancel ends the dialog as the user would.
  int runModal(ui::WindowModel& model) override {
    if (!scripts_.empty()) {
      Script script = std::move(scripts_.front());
      scripts_.pop_front();
      model.setVisible(true);
      script(model);
    }
    platform::postMessage(model.owner(), ui::UI_COMMAND, ui::IDCANCEL, ui::COMMAND_FROM_CONTROL);
    return headless_.runModal(model);
  }
  void endModal(ui::WindowModel& model, int code) override { headless_.endModal(model, code); }

 private:
  ui::HeadlessHost headless_;
  std::deque<Script> scripts_;
  std::vector<ui::WindowModel*> shown_;
};

inline void Press(ui::WindowModel& dialog, int id) {
  platform::postMessage(dialog.owner(), ui::UI_COMMAND, static_cast<platform::WPARAM>(id), ui::COMMAND_FROM_CONTROL);
  PumpAll();
}

// A check box click: the view toggles it, then reports the click.
inline void Toggle(ui::WindowModel& dialog, int id) {
  dialog.setChecked(id, !dialog.isChecked(id));
  Press(dialog, id);
}

// One key at the caret, as the view types it: capitals in an upper-case
// field, nothing beyond its limit or in a read-only one.
inline void TypeChar(ui::WindowModel& dialog, int id, char c) {
  const ui::Control edit = *dialog.control(id);
  if (edit.readOnly) return;
  if (edit.textLimit > 0 && static_cast<int>(edit.text.size()) >= edit.textLimit) return;
  if (edit.upperCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto caret = static_cast<std::size_t>(std::min<int>(edit.selection.end, static_cast<int>(edit.text.size())));
  std::string text = edit.text;
  text.insert(caret, 1, c);
  const int after = static_cast<int>(caret) + 1;
  dialog.userEdit(id, text, ui::Selection{after, after});
  platform::postMessage(dialog.owner(), ui::UI_EDIT_CHANGE, static_cast<platform::WPARAM>(id),
                        ui::packSelection(after, after));
  PumpAll();
}

// Clears the field, then types `text` into it.
inline void Type(ui::WindowModel& dialog, int id, const std::string& text) {
  if (dialog.control(id)->readOnly) return;
  dialog.userEdit(id, "", ui::Selection{});
  platform::postMessage(dialog.owner(), ui::UI_EDIT_CHANGE, static_cast<platform::WPARAM>(id), ui::packSelection(0, 0));
  PumpAll();
  for (const char c : text) TypeChar(dialog, id, c);
}

}  // namespace brevix::app::testing
