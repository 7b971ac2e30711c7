// The main window's side of the file buffer and the modification log.
#include "app/image/file_window.h"
#include "app/hexview/hex_view.h"
#include "app/window/programmer_dlg.h"

namespace brevix::app {

void DialogFileWindow::ShowStatus(const std::string& text, bool error, bool beep) {
  m_dialog.ShowStatus(text, error, beep);
}

int DialogFileWindow::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  return m_dialog.ShowMessage(text, caption, style);
}

void DialogFileWindow::EnableCommand(int id) { m_dialog.EnableCommand(id); }

void DialogFileWindow::DisableCommand(int id) { m_dialog.DisableCommand(id); }

void DialogFileWindow::EnableMenuCommand(int id) { m_dialog.EnableMenuCommand(id); }

bool DialogFileWindow::EditModeOn() const { return m_dialog.m_editMode == 1; }

bool DialogFileWindow::BurnRunning() const { return m_dialog.m_burning != 0; }

void DialogFileWindow::CommitEdit() {
  if (m_hexView != nullptr) m_hexView->CommitEdit();
}

void DialogFileWindow::DiscardEdit() {
  if (m_hexView != nullptr) m_hexView->DiscardEdit();
}

void DialogFileWindow::ResetView() {
  if (m_hexView != nullptr) m_hexView->ResetView();
}

void DialogFileWindow::RefreshView() {
  if (m_hexView != nullptr) m_hexView->RefreshView();
}

int CProgrammerDlg::OpenImage(const std::string& path, bool userRequest) {
  return m_files.OpenImage(path, userRequest);
}

void CProgrammerDlg::SaveImage() { m_files.SaveImage(); }

void CProgrammerDlg::SaveImageAs() { m_files.SaveImageAs(); }

void CProgrammerDlg::ShowSizeAndSumCode() { m_files.ShowSizeAndSumCode(); }

void CProgrammerDlg::OnOpenFile() { m_files.OnOpenCommand(); }

void CProgrammerDlg::OnSaveFile() { m_files.SaveImage(); }

void CProgrammerDlg::OnSaveFileAs() { m_files.SaveImageAs(); }

void CProgrammerDlg::OnDropFiles(ui::DropHandle drop) { m_files.OnDropFiles(drop); }

void CProgrammerDlg::SetUpLogPath() { m_log.SetUp(m_workDir); }

void CProgrammerDlg::OnShowModificationLog() { m_files.ViewLog(); }

}  // namespace brevix::app
