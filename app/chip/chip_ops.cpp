// What the chip commands share: the connect failure report, the transfer
// calls and the progress labels.
#include "app/chip/chip_ops.h"

#include "platform/ui/prompter.h"

namespace brevix::app {

ChipCommands::ChipCommands(ChipLink& link, ChipHost& host, ChipImageLink& image)
    : m_link(link), m_host(host), m_image(image) {}

void ChipCommands::ReportConnectFailure(int state, bool close) {
  Fail(state);
  if (close) m_link.Close();
  if (state == LINK_DEVICE) {
    m_host.ShowStatus("device connected,chip not connected...", true, true);
    m_host.ShowMessage("device connected,chip not connected!   ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
  } else {
    m_host.ShowStatus("device not connected...", true, true);
    m_host.ShowMessage("device not connected！    ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
  }
}

void ChipCommands::ReportNoImage(const char* boxText, bool beep) {
  Fail(ChipFailure::NoImage);
  m_host.ShowStatus("file not opened...", true, beep);
  m_host.ShowMessage(boxText, "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

// Nothing is read or burned against a size that was picked for another chip.
bool ChipCommands::SizeKnownOrReported(bool close) {
  const bool unknown = !m_link.SizeKnown();
  if (!unknown && !m_link.PickBeyondReach()) return true;
  if (close) m_link.Close();
  m_host.ShowStatus(unknown ? kSizeUnknownStatus : kBeyondReachStatus, true, true);
  m_host.ShowMessage(unknown ? kSizeUnknownBox : kBeyondReachBox, "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
  return Fail(ChipFailure::SizeUnknown);
}

void ChipCommands::ReportProtected() {
  Fail(ChipFailure::Protected);
  m_host.ShowStatus(kProtectedStatus, true, true);
  m_host.ShowMessage(kProtectedBox, "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

bool ChipCommands::Fail(ChipFailure failure) {
  if (m_outcome.failure == ChipFailure::None) m_outcome.failure = failure;
  return false;
}

bool ChipCommands::Fail(int linkState) {
  return Fail(linkState == LINK_DEVICE ? ChipFailure::NoChip : ChipFailure::NoProgrammer);
}

// A stop (shutdown, Ctrl+C) ends a transfer loop like a failed call.
std::optional<std::size_t> ChipCommands::ReadBlock(std::uint64_t address, std::uint8_t* buffer, std::size_t count) {
  if (m_host.StopRequested()) {
    Fail(ChipFailure::Stopped);
    return std::nullopt;
  }
  const std::optional<std::size_t> delivered = m_link.Read(address, buffer, count);
  if (!delivered) m_outcome.device = m_link.LastFailure();
  return delivered;
}

std::optional<std::size_t> ChipCommands::ProgramBlock(std::uint64_t address, const std::uint8_t* data,
                                                      std::size_t count) {
  if (m_host.StopRequested()) {
    Fail(ChipFailure::Stopped);
    return std::nullopt;
  }
  const std::optional<std::size_t> written = m_link.Program(address, data, count);
  if (!written) m_outcome.device = m_link.LastFailure();
  return written;
}

int TransferPercent(std::uint64_t done, std::uint64_t reference) {
  if (reference == 0) return 0;
  return static_cast<int>(done * 100 / reference);
}

const char* ProgressLabel(ChipStep step) {
  switch (step) {
    case ChipStep::EmptyCheck: return "empty";
    case ChipStep::Read: return "read";
    case ChipStep::Burn: return "burned";
    case ChipStep::Verify: return "verified";
    case ChipStep::Erase: break;
  }
  return "";
}

}  // namespace brevix::app
