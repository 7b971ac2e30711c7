// The window's operations of the connect step, the detections and the chip
// capacity, which its ChipController carries out, and FirmOp → Chip
// protection.
#include "app/tools/protection_dialog.h"
#include "app/window/programmer_dlg.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

LinkState CProgrammerDlg::ConnectChip() { return m_chips.ConnectChip(); }

void CProgrammerDlg::CloseConnection() { m_chips.CloseConnection(); }

LinkState CProgrammerDlg::DetectQuiet() { return m_chips.DetectQuiet(); }

LinkState CProgrammerDlg::DetectReport() { return m_chips.DetectReport(); }

void CProgrammerDlg::ShowChipCapacity() { m_chips.ShowChipCapacity(); }

// Reading and clearing the status registers must not cut into a command
// that the worker runs: a request meanwhile only beeps.
void CProgrammerDlg::OnChipProtection() {
  if (AnyTransferRunning() || (m_worker && !m_worker->IsIdle())) {
    ui::prompter().beep(0);
    return;
  }
  CProtectionDlg protection(m_chip, m_worker.get(),
                            [this](const std::string& text, bool error) { ShowStatus(text, error, false); });
  protection.Run();
}

bool CProgrammerDlg::WorkerStopRequested() { return m_worker && m_worker->StopRequested(); }

}  // namespace brevix::app
