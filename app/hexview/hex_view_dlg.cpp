// The main window's side of the hex view: set-up, input and the operations
// the other features call.
#include "app/hexview/hex_window.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/ui/input_messages.h"

namespace brevix::app {

void DialogHexHost::ShowStatus(const std::string& text, bool error, bool beep) {
  m_dialog.ShowStatus(text, error, beep);
}

int DialogHexHost::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  return m_dialog.ShowMessage(text, caption, style);
}

void DialogHexHost::EnableCommand(int id) { m_dialog.EnableCommand(id); }

void DialogHexHost::EnableMenuCommand(int id) { m_dialog.EnableMenuCommand(id); }

void DialogHexHost::GrayMenuCommand(int id) { m_dialog.GrayMenuCommand(id); }

bool DialogHexHost::BurnRunning() const { return m_dialog.m_burning != 0; }

bool DialogHexHost::VerifyRunning() const { return m_dialog.m_verifying != 0; }

void DialogHexHost::ShowSizeAndSumCode() { m_dialog.ShowSizeAndSumCode(); }

void CProgrammerDlg::ResetCellMarks() { m_hexView.ResetCellMarks(); }

void CProgrammerDlg::SetUpHexGrid() {
  m_hexView.SetUpHexGrid();
  m_fileWindow.AttachHexView(&m_hexView);
}

void CProgrammerDlg::SetUpScrollBar() { m_hexView.SetUpScrollBar(); }

void CProgrammerDlg::RefreshView() { m_hexView.RefreshView(); }

void CProgrammerDlg::UpdateScrollRange() { m_hexView.UpdateScrollRange(); }

int CProgrammerDlg::GoToAddress(std::uint64_t address) { return m_hexView.GoToAddress(address); }

void CProgrammerDlg::ShowEditor(int row, int col, const std::string& text, ui::Selection selection) {
  m_hexView.ShowEditor(row, col, text, selection);
}

void CProgrammerDlg::CommitEdit() { m_hexView.CommitEdit(); }

void CProgrammerDlg::OnEditModeSwitch(bool fromMenu) { m_hexView.OnEditModeSwitch(fromMenu); }

void CProgrammerDlg::OnHexViewInput(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  const int id = static_cast<int>(wParam);
  switch (message) {
    case ui::UI_SCROLL: m_hexView.OnScroll(id, ui::scrollCode(lParam), ui::scrollPosition(lParam)); break;
    case ui::UI_WHEEL: m_hexView.OnWheel(static_cast<int>(lParam)); break;
    case ui::UI_CELL_CLICK:
      if (id == IDC_HEX_GRID) m_hexView.OnCellClick(ui::clickRow(lParam), ui::clickCol(lParam), ui::clickX(lParam));
      break;
    case ui::UI_EDIT_CHANGE:
      if (id == IDC_CELL_EDITOR) {
        m_hexView.OnEditorChange(ui::Selection{ui::selectionStart(lParam), ui::selectionEnd(lParam)});
      }
      break;
    default: break;
  }
}

}  // namespace brevix::app
