// Erasing the whole chip.
#include "app/chip/chip_ops.h"

namespace brevix::app {

bool ChipCommands::EraseChip(bool alone) {
  if (alone) {
    Begin(ChipCommand::Erase);
    const LinkState state = Connect();
    if (state != LinkState::Chip) return FailConnect(state, true);
    WarnLowVoltage();
  }
  EraseStep(alone);
  return Conclude(alone);
}

// A failed erase ends the command (and Auto, before anything is burned
// onto a chip in an unknown state).
bool ChipCommands::EraseStep(bool alone) {
  m_host.SetBusy(ChipStep::Erase, true);
  StartStep(ChipStep::Erase);
  // The erase is one call that cannot be stopped: a stop asked for before
  // it leaves the chip as it was.
  if (m_host.StopRequested()) {
    m_host.SetBusy(ChipStep::Erase, false);
    Fail(ChipFailure::Stopped);
    m_link.Close();
    FinishStep();
    return false;
  }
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
