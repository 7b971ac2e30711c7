// The data tools of the "AddrOp" menu and the data search the worker runs.
#include "app/programmer_dlg.h"

namespace brevix::app {

void CProgrammerDlg::OnAddressLocation() { ShowNotYetAvailable(); }

void CProgrammerDlg::OnLookData() { ShowNotYetAvailable(); }

void CProgrammerDlg::OnFindData() { ShowNotYetAvailable(); }

void CProgrammerDlg::OnFillFile() { ShowNotYetAvailable(); }

void CProgrammerDlg::RunFind() {}

}  // namespace brevix::app
