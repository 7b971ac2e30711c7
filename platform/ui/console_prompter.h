// The prompter of a process without a GUI: each box becomes one line
// "<caption>: <text>" on stderr and answers its first button; file dialogs
// answer cancel; beeps and sounds are silent; shell open starts xdg-open.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/prompter.h"

namespace brevix::ui {

class ConsolePrompter final : public Prompter {
 public:
  int messageBox(const MessageBoxRequest& request) override;
  std::optional<std::string> fileDialog(const FileDialogRequest& request) override;
  void beep(unsigned type) override;
  void playSound(const std::string& path) override;
  bool shellOpen(const std::string& path) override;
};

// The console prompter's line for a box, without the line end.
std::string consoleLine(const MessageBoxRequest& request);

// How long a shell open waits for xdg-open to say that nothing opens the
// file: it ends at once, with an error, when no program on the desktop
// takes the file; one that found a program ends well or keeps running.
inline constexpr int kShellOpenVerdictMs = 1000;

// Starts `viewer path` without a shell; false when it could not be
// started. The default viewer is xdg-open. With `verdictMs`, a viewer that
// ends with an error within that many milliseconds counts as failed too;
// one that still runs then is left running and counts as started.
bool launchViewer(const std::string& path, const std::string& viewer = "xdg-open",
                  const std::vector<std::string>& options = {}, int verdictMs = 0);

}  // namespace brevix::ui
