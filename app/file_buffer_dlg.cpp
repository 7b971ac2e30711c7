// The main window's side of the file buffer and the modification log.
#include "app/programmer_dlg.h"

namespace brevix::app {

void CProgrammerDlg::OnOpenFile() { ShowNotYetAvailable(); }

void CProgrammerDlg::OnSaveFile() { ShowNotYetAvailable(); }

void CProgrammerDlg::OnSaveFileAs() { ShowNotYetAvailable(); }

void CProgrammerDlg::SetUpLogPath() {}

void CProgrammerDlg::OnShowModificationLog() { ShowNotYetAvailable(); }

}  // namespace brevix::app
