// The main window as the hex view sees it: its status line, message boxes,
// command states, busy flags and the image information fields.
#pragma once

#include "app/hexview/hex_view_host.h"

namespace brevix::app {

class CProgrammerDlg;

class DialogHexHost final : public HexViewHost {
 public:
  explicit DialogHexHost(CProgrammerDlg& dialog) : m_dialog(dialog) {}

  void ShowStatus(const std::string& text, bool error, bool beep) override;
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  void EnableCommand(int id) override;
  void EnableMenuCommand(int id) override;
  void GrayMenuCommand(int id) override;
  bool BurnRunning() const override;
  bool VerifyRunning() const override;
  void ShowSizeAndSumCode() override;

 private:
  CProgrammerDlg& m_dialog;
};

}  // namespace brevix::app
