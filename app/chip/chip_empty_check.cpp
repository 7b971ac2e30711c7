// The empty check: every byte of the chip must read 0xFF.
#include <algorithm>

#include "app/chip/chip_ops.h"

namespace brevix::app {

// Stops at the end of the first block that holds another byte, before its
// progress is shown.
bool ChipCommands::BlankCheck() {
  Begin(ChipCommand::EmptyCheck);
  const LinkState state = Connect();
  if (state != LinkState::Chip) return FailConnect(state, true);
  if (!SizeUsable()) return End();
  const std::uint32_t chipSize = m_outcome.chipSize;
  std::uint8_t* const buffer = m_chipBlock.data();
  m_host.SetBusy(ChipStep::EmptyCheck, true);
  StartStep(ChipStep::EmptyCheck);
  for (std::uint64_t done = 0; done < chipSize;) {
    const std::optional<std::size_t> delivered = ReadBlock(done, buffer, kTransferBlockSize);
    if (!delivered) break;
    const std::uint8_t* used = std::find_if(buffer, buffer + *delivered, [](std::uint8_t b) { return b != 0xFF; });
    if (used != buffer + *delivered) {
      Fail(ChipFailure::NotEmpty);
      m_outcome.firstUsed = done + static_cast<std::uint64_t>(used - buffer);
      break;
    }
    done += *delivered;
    m_outcome.bytes = done;
    m_host.StepProgress(ChipStep::EmptyCheck, done, chipSize);
  }
  m_host.SetBusy(ChipStep::EmptyCheck, false);
  m_link.Close();
  FinishStep();
  return End();
}

}  // namespace brevix::app
