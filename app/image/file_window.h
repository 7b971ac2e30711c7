// The main window as the file commands see it: its status line, message
// boxes and command states, and the hex view once one is attached.
#pragma once

#include "app/image/file_commands.h"

namespace brevix::app {

class CProgrammerDlg;
class CHexView;

class DialogFileWindow final : public FileCommandWindow {
 public:
  explicit DialogFileWindow(CProgrammerDlg& dialog) : m_dialog(dialog) {}
  // Until a view is attached the view operations do nothing.
  void AttachHexView(CHexView* view) { m_hexView = view; }

  void ShowStatus(const std::string& text, bool error, bool beep) override;
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  void EnableCommand(int id) override;
  void DisableCommand(int id) override;
  void EnableMenuCommand(int id) override;
  bool EditModeOn() const override;
  bool BurnRunning() const override;
  void CommitEdit() override;
  void DiscardEdit() override;
  void ResetView() override;
  void RefreshView() override;

 private:
  CProgrammerDlg& m_dialog;
  CHexView* m_hexView = nullptr;
};

}  // namespace brevix::app
