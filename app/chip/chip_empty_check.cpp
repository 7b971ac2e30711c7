// The empty check: every byte of the chip must read 0xFF.
#include <algorithm>

#include "app/chip/chip_ops.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

// Stops at the end of the first block that holds another byte, before its
// progress is shown.
int ChipCommands::BlankCheck() {
  m_outcome = {};
  const int state = m_link.Connect(m_host);
  if (state != LINK_CHIP) {
    ReportConnectFailure(state, true);
    return BLANK_FAILED;
  }
  if (!SizeKnownOrReported(true)) return BLANK_FAILED;
  // Read once, so the end of the loop and the progress scale stay fixed during the check.
  const std::uint32_t chipSize = m_link.m_chipSize;
  std::uint8_t* const buffer = m_link.m_transferBuffer.data();
  int result = BLANK_EMPTY;
  std::uint64_t done = 0;
  m_host.SetBusy(ChipStep::EmptyCheck, true);
  m_host.BeginStep(ChipStep::EmptyCheck);
  while (done < chipSize) {
    const std::optional<std::size_t> delivered = ReadBlock(done, buffer, kTransferBlockSize);
    if (!delivered) {
      result = BLANK_FAILED;
      Fail(ChipFailure::Device);
      // Leaves the loop only, so the busy flag, the step and the link are still wound up below.
      break;
    }
    // A read may deliver less than a full block; only the delivered bytes are searched, since the
    // rest of the buffer can hold old data.
    const std::uint8_t* used = std::find_if(buffer, buffer + *delivered, [](std::uint8_t b) { return b != 0xFF; });
    if (used != buffer + *delivered) {
      result = BLANK_NOT_EMPTY;
      Fail(ChipFailure::NotEmpty);
      // With done at 4096 and the hit at buffer offset 3, this is 4099. The byte count still
      // covers only the blocks before this one.
      m_outcome.firstUsed = done + static_cast<std::uint64_t>(used - buffer);
      break;
    }
    done += *delivered;
    m_outcome.bytes = done;
    m_host.StepProgress(ChipStep::EmptyCheck, done, chipSize);
  }
  m_host.SetBusy(ChipStep::EmptyCheck, false);
  m_host.EndStep(ChipStep::EmptyCheck);
  // The device is released before a box is shown, so it is not held while the box waits for an
  // answer.
  m_link.Close();

  // A failed read beeps and shows no box; the two real answers do the opposite.
  if (result == BLANK_FAILED) {
    m_host.ShowStatus("failed，take a look at device and chip...", true, true);
  } else if (result == BLANK_EMPTY) {
    m_host.PlaySound(ChipSound::Finish);
    m_host.ShowStatus("chip is empty...", false, false);
    m_host.ShowMessage("chip is empty!   ", "Warning", ui::MB_OK | ui::MB_ICONINFORMATION);
  } else {
    m_host.ShowStatus("not empty!", true, false);
    m_host.ShowMessage("not empty!   ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
  }
  return result;
}

}  // namespace brevix::app
