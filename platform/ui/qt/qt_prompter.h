// Real dialogs for the prompter: message boxes and file dialogs on the GUI
// thread, owned by the window they belong to. A caller on another thread
// waits until the user has answered.
#pragma once

#include <QStringList>

#include <string>

#include "platform/ui/prompter.h"

namespace brevix::ui::qt {

class QtHost;

class QtPrompter final : public Prompter {
 public:
  explicit QtPrompter(QtHost& host) : host_(host) {}

  int messageBox(const MessageBoxRequest& request) override;
  std::optional<std::string> fileDialog(const FileDialogRequest& request) override;
  void beep(unsigned type) override;
  // Without Qt Multimedia in the build, sounds are silent.
  void playSound(const std::string& path) override;
  bool shellOpen(const std::string& path) override;

 private:
  QtHost& host_;
};

// "Bin files (*.bin)|*.bin|All files (*.*)|*.*||" as Qt name filters.
QStringList nameFilters(const std::string& windowsFilter);

}  // namespace brevix::ui::qt
