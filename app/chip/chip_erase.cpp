// Erasing the whole chip.
#include "app/chip/chip_ops.h"

namespace brevix::app {

bool ChipCommands::EraseChip(bool alone) {
  if (alone) {
    Begin(ChipCommand::Erase);
    const LinkState state = Connect();
    if (state != LinkState::Chip) return FailConnect(state, true);
  }
  EraseStep(alone);
  return Conclude(alone);
}

// A failed erase ends the command (and Auto, before anything is burned
// onto a chip in an unknown state).
bool ChipCommands::EraseStep(bool alone) {
  m_host.SetBusy(ChipStep::Erase, true);
  StartStep(ChipStep::Erase);
  const DeviceResult erased = m_link.Erase();
  if (!erased.ok()) {
    m_host.SetBusy(ChipStep::Erase, false);
    FailDevice(erased.failure);
    m_link.Close();
    FinishStep();
    return false;
  }
  if (alone) m_link.Close();
  FinishStep();
  m_host.SetBusy(ChipStep::Erase, false);
  return true;
}

}  // namespace brevix::app
