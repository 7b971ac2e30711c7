// Burning (programming) the image's working copy into the chip.
#include <algorithm>

#include "app/chip/chip_ops.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

// The size question comes before the link state is looked at, so it is
// asked even when no programmer answers. Inside Auto it was asked before
// the erase.
bool ChipCommands::BurnChip(bool connect) {
  if (connect) m_outcome = {};
  int state = LINK_CHIP;
  if (!m_image.ImageOpen()) {
    ReportNoImage("file not opened！     ", false);
    return false;
  }
  if (connect) state = m_link.Connect(m_host);
  if (state == LINK_CHIP && !SizeKnownOrReported(true)) return false;
  const std::uint64_t length = m_image.WorkingLength();
  const std::uint32_t chipSize = m_link.m_chipSize;
  if (connect && !OverflowAccepted(length, chipSize)) {
    m_link.Close();
    return Fail(ChipFailure::Declined);
  }
  if (state != LINK_CHIP) {
    ReportConnectFailure(state, true);
    m_host.EndStep(ChipStep::Burn);
    m_host.SetBusy(ChipStep::Burn, false);
    return false;
  }
  return BurnImage(connect, length, chipSize);
}

bool ChipCommands::OverflowAccepted(std::uint64_t length, std::uint32_t chipSize) {
  return length <= chipSize || m_host.AcceptOverflow(length, chipSize);
}

// With overflow only the first `chipSize` bytes go in, and the bar ends
// below 100: it counts against the whole image.
bool ChipCommands::BurnImage(bool connect, std::uint64_t length, std::uint32_t chipSize) {
  const std::uint64_t total = std::min<std::uint64_t>(length, chipSize);
  std::uint64_t done = 0;
  m_link.PrepareProgramming();
  m_host.SetBusy(ChipStep::Burn, true);
  m_host.BeginStep(ChipStep::Burn);
  while (done < total) {
    const std::optional<std::size_t> written = OfferBlock(done, total);
    if (!written) return ReportBurnFailure(done);
    done += *written;
    m_outcome.bytes = done;
    m_host.StepProgress(ChipStep::Burn, done, length);
  }
  m_host.SetBusy(ChipStep::Burn, false);
  m_host.EndStep(ChipStep::Burn);
  if (done >= length) {
    m_host.ShowStatus("burn success...", false, false);
  } else {
    m_host.ShowStatus("burn success，overflow didn't burn...", true, false);
    if (connect) {
      m_host.ShowMessage("burn success，overflow didn't burn！    ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    }
  }
  if (connect) {
    m_host.PlaySound(ChipSound::Finish);
    m_link.Close();
  }
  return true;
}

// Nothing burned yet most often means cells that are not erased, unless
// the chip refused for its protection.
bool ChipCommands::ReportBurnFailure(std::uint64_t done) {
  const bool isProtected = m_outcome.failure == ChipFailure::None && m_link.FailedForProtection();
  m_link.Close();
  m_host.EndStep(ChipStep::Burn);
  if (isProtected) {
    ReportProtected();
  } else {
    Fail(ChipFailure::Device);
    m_host.ShowStatus(done == 0 ? "burn failed，please erase chip at first..."
                                : "burn failed，take a look at device and chip capa...",
                      true, true);
  }
  m_host.SetBusy(ChipStep::Burn, false);
  return false;
}

// One program call for the next block of the image: the bytes burned. A
// chip that takes fewer bytes than offered gets the rest in the next block,
// which starts right after the last byte burned.
std::optional<std::size_t> ChipCommands::OfferBlock(std::uint64_t address, std::uint64_t total) {
  std::uint8_t* const buffer = m_link.m_transferBuffer.data();
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBlockSize, total - address));
  const std::size_t got = m_image.ReadWorking(address, buffer, want);
  if (got == 0) {
    Fail(ChipFailure::File);
    return std::nullopt;
  }
  return ProgramBlock(address, buffer, got);
}

}  // namespace brevix::app
