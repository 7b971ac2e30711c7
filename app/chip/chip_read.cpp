// Reading the chip into work file 0, which then becomes the image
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

// A failed read keeps the bytes read so far in work file 0 and leaves the
// image shown as it was.
bool ChipCommands::ReadChip() {
  m_outcome = {};
  const int state = m_link.Connect(m_host);
  if (state != LINK_CHIP) {
    ReportConnectFailure(state, true);
    return false;
  }
  if (!SizeKnownOrReported(true)) return false;
  m_image.ReleaseChipImage();
  const std::uint32_t chipSize = m_link.m_chipSize;
  File chipImage = File::open(m_image.ChipImagePath(), FileAccess::readWrite, FileShare::readWrite,
                              FileCreation::createAlways);
  if (m_image.EditModeOn()) {
    m_image.LeaveEditMode();
    m_host.ShowStatus("scan mode selected...", false, false);
  }
  m_host.BeginStep(ChipStep::Read);
  m_host.SetBusy(ChipStep::Read, true);
  bool complete = (chipImage.isOpen() || Fail(ChipFailure::File)) && ReadIntoChipImage(chipSize, chipImage);
  // A file that did not take every byte would pass off a cut image as the chip.
  complete = (chipImage.close() || Fail(ChipFailure::File)) && complete;
  m_host.EndStep(ChipStep::Read);
  if (!complete) {
    m_host.SetBusy(ChipStep::Read, false);
    m_link.Close();
    m_host.ShowStatus("read failed，take a look at device and chip capa...", true, true);
    return false;
  }
  m_link.Close();
  m_host.ShowStatus("read success...", false, false);
  m_host.PlaySound(ChipSound::Finish);
  m_host.SetBusy(ChipStep::Read, false);
  return m_image.OpenChipImage() == 1 || Fail(ChipFailure::File);
}

// A write that fails counts as a failed read: the image must hold the whole chip.
bool ChipCommands::ReadIntoChipImage(std::uint32_t chipSize, File& chipImage) {
  std::uint8_t* const buffer = m_link.m_transferBuffer.data();
  for (std::uint64_t done = 0; done < chipSize;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBlockSize, chipSize - done));
    const std::optional<std::size_t> delivered = ReadBlock(done, buffer, want);
    if (!delivered) return Fail(ChipFailure::Device);
    if (chipImage.write(buffer, *delivered) != static_cast<std::int64_t>(*delivered)) return Fail(ChipFailure::File);
    done += *delivered;
    m_outcome.bytes = done;
    m_host.StepProgress(ChipStep::Read, done, chipSize);
  }
  return true;
}

}  // namespace brevix::app
