// The empty check: every byte of the chip (or of its regions) must read 0xFF.
#include <algorithm>

#include "app/chip/chip_ops.h"

namespace brevix::app {

// Stops at the end of the first block that holds another byte, before its
// progress is shown. The whole chip is read in full blocks, as always.
bool ChipCommands::BlankCheck() {
  Begin(ChipCommand::EmptyCheck);
  const LinkState state = Connect();
  if (state != LinkState::Chip) return FailConnect(state, true);
  if (!SizeUsable()) return End();
  const std::optional<std::vector<ChipRegion>> spans = Spans(false);
  if (!spans) {
    m_link.Close();
    return End();
  }
  const std::uint64_t total = Total(*spans);
  std::uint8_t* const buffer = m_chipBlock.data();
  m_host.SetBusy(ChipStep::EmptyCheck, true);
  StartStep(ChipStep::EmptyCheck);
  bool used = false;
  for (const ChipRegion& span : *spans) {
    for (std::uint64_t done = 0; !used && done < span.length;) {
      const std::uint64_t at = span.address + done;
      m_outcome.reached = at;
      const std::size_t want = m_outcome.regions ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                       kTransferBlockSize, span.length - done))
                                                 : kTransferBlockSize;
      const std::optional<std::size_t> delivered = ReadBlock(at, buffer, want);
      if (!delivered) break;
      const std::uint8_t* first = std::find_if(buffer, buffer + *delivered, [](std::uint8_t b) { return b != 0xFF; });
      if (first != buffer + *delivered) {
        Fail(ChipFailure::NotEmpty);
        m_outcome.firstUsed = at + static_cast<std::uint64_t>(first - buffer);
        used = true;
        break;
      }
      done += *delivered;
      m_outcome.bytes += *delivered;
      m_outcome.reached = span.address + done;
      m_host.StepProgress(ChipStep::EmptyCheck, m_outcome.bytes, total);
    }
    if (!m_outcome.ok()) break;
  }
  m_host.SetBusy(ChipStep::EmptyCheck, false);
  m_link.Close();
  FinishStep();
  return End();
}

}  // namespace brevix::app
