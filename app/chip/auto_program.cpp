// Auto: erase, burn and verify in one connection.
#include "app/chip/chip_ops.h"

namespace brevix::app {

// Each step reports as it does inside Auto; the first that fails ends the
// run, and what it showed is what the user sees. The size question comes
// before the erase: a No must leave the chip as it was.
bool ChipCommands::AutoProgram() {
  if (!m_image.ImageOpen()) {
    ReportNoImage("file not opened！    ", true);
    return false;
  }
  const int state = m_dialog.ConnectChip();
  if (state != LINK_CHIP) {
    ReportConnectFailure(state, true);
    return false;
  }
  if (!OverflowAccepted(m_image.WorkingLength(), m_dialog.m_chipSize)) {
    m_dialog.CloseConnection();
    return false;
  }
  const bool programmed = EraseChip(false) && BurnChip(false) && VerifyChip(false);
  m_dialog.CloseConnection();
  if (!programmed) return false;
  m_dialog.ShowStatus("auto success...", false, false);
  m_dialog.PlayNotifySound(m_dialog.m_finishSound);
  return true;
}

}  // namespace brevix::app
