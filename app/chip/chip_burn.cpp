// Burning (programming) the image's working copy into the chip.
#include <algorithm>

#include "app/chip/chip_ops.h"
#include "devices/ostrave/ostrave.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr int kProgramWriteTime = 500;

}  // namespace

// The size question comes before the link state is looked at, so it is
// asked even when no programmer answers. Inside Auto it was asked before
// the erase.
bool ChipCommands::BurnChip(bool connect) {
  int state = LINK_CHIP;
  if (!m_image.ImageOpen()) {
    ReportNoImage("file not opened！     ", false);
    return false;
  }
  if (connect) state = m_dialog.ConnectChip();
  const std::uint64_t length = m_image.WorkingLength();
  const std::uint32_t chipSize = m_dialog.m_chipSize;
  if (connect && !OverflowAccepted(length, chipSize)) {
    m_dialog.CloseConnection();
    return false;
  }
  if (state != LINK_CHIP) {
    ReportConnectFailure(state, true);
    HideProgress();
    m_dialog.m_burning = 0;
    return false;
  }
  return BurnImage(connect, length, chipSize);
}

bool ChipCommands::OverflowAccepted(std::uint64_t length, std::uint32_t chipSize) {
  return length <= chipSize ||
         m_dialog.ShowMessage(kOverflowQuestion, "Warning", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
}

// With overflow only the first `chipSize` bytes go in, and the bar ends
// below 100: it counts against the whole image.
bool ChipCommands::BurnImage(bool connect, std::uint64_t length, std::uint32_t chipSize) {
  const std::uint64_t total = std::min<std::uint64_t>(length, chipSize);
  std::uint64_t done = 0;
  const std::int32_t handle = m_dialog.m_deviceHandle;
  m_dialog.m_device.SetFlashInfo(handle, OSTRAVE_FAMILY_SPI25, static_cast<int>(chipSize));
  m_dialog.m_device.SetWriteTime(handle, kProgramWriteTime);
  m_dialog.m_burning = 1;
  StartProgress("burned");
  while (done < total) {
    const std::optional<std::size_t> written = OfferBlock(done, total);
    if (!written) return ReportBurnFailure(done);
    done += *written;
    ShowProgress("burned", done, length);
  }
  m_dialog.m_burning = 0;
  HideProgress();
  if (done >= length) {
    m_dialog.ShowStatus("burn success...", false, false);
  } else {
    m_dialog.ShowStatus("burn success，overflow didn't burn...", true, false);
    if (connect) {
      m_dialog.ShowMessage("burn success，overflow didn't burn！    ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    }
  }
  if (connect) {
    m_dialog.PlayNotifySound(m_dialog.m_finishSound);
    m_dialog.CloseConnection();
  }
  return true;
}

// Nothing burned yet most often means cells that are not erased.
bool ChipCommands::ReportBurnFailure(std::uint64_t done) {
  m_dialog.CloseConnection();
  HideProgress();
  m_dialog.ShowStatus(done == 0 ? "burn failed，please erase chip at first..."
                                : "burn failed，take a look at device and chip capa...",
                      true, true);
  m_dialog.m_burning = 0;
  return false;
}

// One program call for the next block of the image: the bytes burned. A
// chip that takes fewer bytes than offered gets the rest in the next block,
// which starts right after the last byte burned.
std::optional<std::size_t> ChipCommands::OfferBlock(std::uint64_t address, std::uint64_t total) {
  std::uint8_t* const buffer = m_dialog.m_transferBuffer.data();
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBlockSize, total - address));
  const std::size_t got = m_image.ReadWorking(address, buffer, want);
  if (got == 0) return std::nullopt;
  return ProgramBlock(address, buffer, got);
}

}  // namespace brevix::app
