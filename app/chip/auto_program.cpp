// Auto: erase, burn and verify in one connection.
#include "app/chip/chip_ops.h"

namespace brevix::app {

// Each step reports as it does inside Auto; the first that fails ends the
// run. The size question comes before the erase: a No must leave the chip
// as it was. On regions: erase, burn and verify each region, all of them
// checked before anything is erased.
bool ChipCommands::AutoProgram() {
  Begin(ChipCommand::Auto);
  if (!m_image.ImageOpen()) {
    Fail(ChipFailure::NoImage);
    return End();
  }
  const LinkState state = Connect();
  if (state != LinkState::Chip) return FailConnect(state, true);
  if (!SizeUsable()) return End();
  m_outcome.imageLength = m_image.WorkingLength();
  if (!m_outcome.regions && !ImageSizeAccepted(m_outcome.imageLength, m_outcome.chipSize, false)) {
    m_link.Close();
    Fail(ChipFailure::Declined);
    return End();
  }
  if (m_outcome.regions) {
    const std::optional<std::vector<ChipRegion>> spans = Spans(true);
    if (!spans || !Erasable(*spans)) {
      m_link.Close();
      return End();
    }
  }
  WarnLowVoltage();
  const bool programmed = EraseChip(false) && BurnChip(false) && VerifyChip(false);
  m_link.Close();
  return End() && programmed;
}

}  // namespace brevix::app
