// Erasing the whole chip.
#include "app/chip/chip_ops.h"

namespace brevix::app {

// A failed erase says nothing and keeps the connection: "erasing..." stays
// on the status line and the next connect closes the handle.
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
    return false;
  }
  m_dialog.ShowStatus("erase success...", false, false);
  if (connect) m_dialog.CloseConnection();
  m_dialog.PlayNotifySound(m_dialog.m_eraseSound);
  m_dialog.m_erasing = 0;
  return true;
}

}  // namespace brevix::app
