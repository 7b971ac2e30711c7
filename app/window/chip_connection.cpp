// The window's side of the connect step and the detections, and the chip
// capacity that follows the type list.
#include "app/chip/detection.h"
#include "app/tools/protection_dialog.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

int CProgrammerDlg::ConnectChip() { return m_chip.Connect(m_chipHost); }

void CProgrammerDlg::CloseConnection() { m_chip.Close(); }

int CProgrammerDlg::DetectQuiet() { return app::DetectQuiet(m_chip, m_chipHost); }

int CProgrammerDlg::DetectReport() { return app::DetectReport(m_chip, m_chipHost); }

void CProgrammerDlg::ShowChipCapacity() {
  const std::optional<std::uint32_t> capacity = ChipTypeCapacity(m_model.currentItem(IDC_CHIP_TYPE));
  if (!capacity) return;
  m_chipSize = *capacity;
  m_model.setText(IDC_CHIP_CAPACITY, CapacityText(*capacity));
}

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
