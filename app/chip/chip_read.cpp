// Reading the chip into the chip image file, which then becomes the image
// ("chip dates").
#include <algorithm>

#include "app/chip/chip_ops.h"
#include "platform/file.h"

namespace brevix::app {
namespace {

using platform::File;
using platform::FileAccess;
using platform::FileCreation;
using platform::FileShare;

}  // namespace

// A failed read keeps the bytes read so far in the chip image file and
// leaves the image shown as it was.
bool ChipCommands::ReadChip() {
  Begin(ChipCommand::Read);
  const LinkState state = Connect();
  if (state != LinkState::Chip) return FailConnect(state, true);
  if (!SizeUsable()) return End();
  m_image.ReleaseChipImage();
  const std::uint32_t chipSize = m_outcome.chipSize;
  File chipImage = File::open(m_image.ChipImagePath(), FileAccess::readWrite, FileShare::readWrite,
                              FileCreation::createAlways);
  if (m_image.EditModeOn()) m_image.LeaveEditMode();
  StartStep(ChipStep::Read);
  m_host.SetBusy(ChipStep::Read, true);
  bool complete = (chipImage.isOpen() || Fail(ChipFailure::File)) && ReadIntoChipImage(chipSize, chipImage);
  // A file that did not take every byte would pass off a cut image as the chip.
  complete = (chipImage.close() || Fail(ChipFailure::File)) && complete;
  if (!complete) {
    m_host.SetBusy(ChipStep::Read, false);
    m_link.Close();
    FinishStep();
    return End();
  }
  m_link.Close();
  FinishStep();
  m_host.SetBusy(ChipStep::Read, false);
  if (!m_image.OpenChipImage()) Fail(ChipFailure::File);
  return End();
}

// A write that fails counts as a failed read: the image must hold the whole chip.
bool ChipCommands::ReadIntoChipImage(std::uint32_t chipSize, File& chipImage) {
  std::uint8_t* const buffer = m_chipBlock.data();
  for (std::uint64_t done = 0; done < chipSize;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBlockSize, chipSize - done));
    const std::optional<std::size_t> delivered = ReadBlock(done, buffer, want);
    if (!delivered) return false;
    if (chipImage.write(buffer, *delivered) != static_cast<std::int64_t>(*delivered)) return Fail(ChipFailure::File);
    done += *delivered;
    m_outcome.bytes = done;
    m_host.StepProgress(ChipStep::Read, done, chipSize);
  }
  return true;
}

}  // namespace brevix::app
