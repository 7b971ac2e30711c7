// Closing the main window: refused while a transfer runs; otherwise the
// worker finishes its current step and ends before the device library goes.
#include "app/window/device_events.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

bool CProgrammerDlg::AnyTransferRunning() const {
  return m_erasing != 0 || m_burning != 0 || m_verifying != 0 || m_reading != 0 || m_blankChecking != 0;
}

void CProgrammerDlg::OnClose() {
  if (AnyTransferRunning()) return;
  Shutdown();
  EndDialog(ui::IDCANCEL);
}

// Exit(&X) ends the program like the close box: refused while a transfer
// runs, and never leaves the worker running on a freed device library.
void CProgrammerDlg::OnExit() {
  if (AnyTransferRunning()) return;
  if (m_model.text(IDC_CELL_EDITOR).size() > 2) return;
  Shutdown();
  EndDialog(ui::IDOK);
}

void CProgrammerDlg::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  m_deviceChanges.reset();
  m_image.Close();
  if (m_worker) m_worker->StopAndJoin(60000);
  m_worker.reset();
  CloseConnection();
  m_products.Release();
  m_chip.Unbind();
}

}  // namespace brevix::app
