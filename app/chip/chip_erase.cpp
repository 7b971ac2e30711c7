// Erasing the whole chip.
#include "app/chip/chip_ops.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

// A failed erase is said in red, with a box, and ends the command (and Auto,
// before anything is burned onto a chip in an unknown state).
bool ChipCommands::EraseChip(bool connect) {
  if (connect) {
    const int state = m_dialog.ConnectChip();
    if (state != LINK_CHIP) {
      ReportConnectFailure(state, true);
      return false;
    }
  }
  m_dialog.m_erasing = 1;
  m_dialog.ShowStatus("erasing...", false, false);
  if (m_dialog.m_device.InitFlash(m_dialog.m_deviceHandle) == 0) {
    m_dialog.m_erasing = 0;
    m_dialog.CloseConnection();
    m_dialog.ShowStatus(kEraseFailedStatus, true, true);
    m_dialog.ShowMessage(kEraseFailedBox, "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return false;
  }
  m_dialog.ShowStatus("erase success...", false, false);
  if (connect) m_dialog.CloseConnection();
  m_dialog.PlayNotifySound(m_dialog.m_eraseSound);
  m_dialog.m_erasing = 0;
  return true;
}

}  // namespace brevix::app
