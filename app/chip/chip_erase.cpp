// Erasing the whole chip, or regions of it on its erase blocks.
#include <algorithm>

#include "app/chip/chip_ops.h"

namespace brevix::app {

bool ChipCommands::EraseChip(bool alone) {
  std::optional<std::vector<ChipRegion>> spans;
  if (alone) {
    Begin(ChipCommand::Erase);
    const LinkState state = Connect();
    if (state != LinkState::Chip) return FailConnect(state, true);
    if (m_outcome.regions && !SizeUsable()) return End();
  }
  spans = Spans(false);
  if (!spans || !Erasable(*spans)) {
    m_link.Close();
    return Conclude(alone);
  }
  if (alone) WarnLowVoltage();
  EraseStep(alone, *spans);
  return Conclude(alone);
}

// A failed erase ends the command (and Auto, before anything is burned
// onto a chip in an unknown state).
bool ChipCommands::EraseStep(bool alone, const std::vector<ChipRegion>& spans) {
  m_host.SetBusy(ChipStep::Erase, true);
  StartStep(ChipStep::Erase);
  if (!EraseSpans(spans)) {
    m_host.SetBusy(ChipStep::Erase, false);
    m_link.Close();
    FinishStep();
    return false;
  }
  if (alone) m_link.Close();
  FinishStep();
  m_host.SetBusy(ChipStep::Erase, false);
  return true;
}

// The whole chip is one call without progress. A region goes a block at a
// time, the largest that fits, so that its progress moves and a stop ends
// it between blocks.
bool ChipCommands::EraseSpans(const std::vector<ChipRegion>& spans) {
  const std::vector<std::uint32_t> sizes = m_outcome.regions ? m_link.EraseSizes() : std::vector<std::uint32_t>{};
  const std::uint64_t total = Total(spans);
  for (const ChipRegion& span : spans) {
    if (span.address == 0 && span.length == m_link.ChipSize()) {
      // The chip erase is one call that cannot be stopped: a stop asked for
      // before it leaves the chip as it was.
      if (m_host.StopRequested()) return Fail(ChipFailure::Stopped);
      const DeviceResult erased = m_link.Erase();
      if (!erased.ok()) {
        FailDevice(erased.failure);
        return false;
      }
      if (m_outcome.regions) {
        m_outcome.bytes += span.length;
        m_host.StepProgress(ChipStep::Erase, m_outcome.bytes, total);
      }
      continue;
    }
    for (std::uint64_t at = span.address; at < span.address + span.length;) {
      if (m_host.StopRequested()) return Fail(ChipFailure::Stopped);
      std::uint64_t size = sizes.front();
      for (const std::uint32_t each : sizes) {
        if (at % each == 0 && each <= span.address + span.length - at) size = each;
      }
      const DeviceResult erased = m_link.EraseRange(at, size);
      if (!erased.ok()) {
        FailDevice(erased.failure);
        return false;
      }
      at += size;
      m_outcome.bytes += size;
      m_host.StepProgress(ChipStep::Erase, m_outcome.bytes, total);
    }
  }
  return true;
}

}  // namespace brevix::app
