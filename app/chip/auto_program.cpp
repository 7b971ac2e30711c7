// Auto: erase, burn and verify in one connection.
#include "app/chip/chip_ops.h"

namespace brevix::app {

// Each step reports as it does inside Auto; the first that fails ends the
// run, and what it showed is what the user sees. The size question comes
// before the erase: a No must leave the chip as it was.
bool ChipCommands::AutoProgram() {
  m_outcome = {};
  if (!m_image.ImageOpen()) {
    ReportNoImage("file not opened！    ", true);
    return false;
  }
  const int state = m_link.Connect(m_host);
  if (state != LINK_CHIP) {
    ReportConnectFailure(state, true);
    return false;
  }
  if (!SizeKnownOrReported(true)) return false;
  if (!OverflowAccepted(m_image.WorkingLength(), m_link.m_chipSize)) {
    m_link.Close();
    return Fail(ChipFailure::Declined);
  }
  const bool programmed = EraseChip(false) && BurnChip(false) && VerifyChip(false);
  m_link.Close();
  if (!programmed) return false;
  m_host.ShowStatus("auto success...", false, false);
  m_host.PlaySound(ChipSound::Finish);
  return true;
}

}  // namespace brevix::app
