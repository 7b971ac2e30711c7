// Erasing the whole chip.
#include "app/chip/chip_ops.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

// A failed erase is said in red, with a box, and ends the command (and Auto,
// before anything is burned onto a chip in an unknown state). A chip that
// refused for its protection points the user to where it is cleared.
bool ChipCommands::EraseChip(bool connect) {
  if (connect) {
    m_outcome = {};
    const int state = m_link.Connect(m_host);
    if (state != LINK_CHIP) {
      ReportConnectFailure(state, true);
      return false;
    }
  }
  m_host.SetBusy(ChipStep::Erase, true);
  m_host.ShowStatus("erasing...", false, false);
  m_host.BeginStep(ChipStep::Erase);
  const bool erased = m_link.Erase();
  m_host.EndStep(ChipStep::Erase);
  if (!erased) {
    m_host.SetBusy(ChipStep::Erase, false);
    m_outcome.device = m_link.LastFailure();
    const bool isProtected = m_link.FailedForProtection();
    m_link.Close();
    if (isProtected) {
      ReportProtected();
      return false;
    }
    m_host.ShowStatus(kEraseFailedStatus, true, true);
    m_host.ShowMessage(kEraseFailedBox, "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return Fail(ChipFailure::Device);
  }
  m_host.ShowStatus("erase success...", false, false);
  if (connect) m_link.Close();
  m_host.PlaySound(ChipSound::Erase);
  m_host.SetBusy(ChipStep::Erase, false);
  return true;
}

}  // namespace brevix::app
