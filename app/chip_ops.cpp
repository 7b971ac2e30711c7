// The chip commands run by the worker: erase, empty check, read, burn,
// verify and auto.
#include "app/programmer_dlg.h"

namespace brevix::app {

void CProgrammerDlg::RunAuto() { ShowNotYetAvailable(); }

void CProgrammerDlg::RunErase() { ShowNotYetAvailable(); }

void CProgrammerDlg::RunBurn() { ShowNotYetAvailable(); }

void CProgrammerDlg::RunVerify() { ShowNotYetAvailable(); }

void CProgrammerDlg::RunRead() { ShowNotYetAvailable(); }

void CProgrammerDlg::RunEmptyCheck() { ShowNotYetAvailable(); }

}  // namespace brevix::app
