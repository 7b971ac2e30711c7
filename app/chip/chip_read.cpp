// Reading the chip (or regions of it) into the chip image file, which then
// becomes the image ("chip dates").
#include <algorithm>

#include "app/chip/chip_ops.h"
#include "platform/file.h"

namespace brevix::app {
namespace {

using platform::File;
using platform::FileAccess;
using platform::FileCreation;
using platform::FileShare;

// The file a read of regions makes is the chip's image between them: as
// erased.
bool FillErased(File& file, std::uint64_t from, std::uint64_t to, std::uint8_t* buffer) {
  std::fill_n(buffer, kTransferBlockSize, 0xFF);
  for (std::uint64_t at = from; at < to;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBlockSize, to - at));
    if (file.write(buffer, n) != static_cast<std::int64_t>(n)) return false;
    at += n;
  }
  return true;
}

}  // namespace

// A failed read keeps the bytes read so far in the chip image file and
// leaves the image shown as it was.
bool ChipCommands::ReadChip() {
  Begin(ChipCommand::Read);
  const LinkState state = Connect();
  if (state != LinkState::Chip) return FailConnect(state, true);
  if (!SizeUsable()) return End();
  const std::optional<std::vector<ChipRegion>> spans = Spans(false);
  if (!spans) {
    m_link.Close();
    return End();
  }
  m_image.ReleaseChipImage();
  File chipImage = File::open(m_image.ChipImagePath(), FileAccess::readWrite, FileShare::readWrite,
                              FileCreation::createAlways);
  if (m_image.EditModeOn()) m_image.LeaveEditMode();
  StartStep(ChipStep::Read);
  m_host.SetBusy(ChipStep::Read, true);
  bool complete = (chipImage.isOpen() || Fail(ChipFailure::File)) && ReadIntoChipImage(*spans, chipImage);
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

// A write that fails counts as a failed read: the image must hold the
// whole chip, or every region where it belongs.
bool ChipCommands::ReadIntoChipImage(const std::vector<ChipRegion>& spans, File& chipImage) {
  std::vector<ChipRegion> inFile = spans;
  std::sort(inFile.begin(), inFile.end(),
            [](const ChipRegion& a, const ChipRegion& b) { return a.imageOffset < b.imageOffset; });
  std::uint64_t fileLength = m_regionImage == RegionImage::WholeChip ? m_link.ChipSize() : 0;
  for (const ChipRegion& span : inFile) fileLength = std::max(fileLength, span.imageOffset + span.length);
  std::uint8_t* const buffer = m_chipBlock.data();
  const std::uint64_t total = Total(spans);
  std::uint64_t written = 0;  // the file's length so far
  for (const ChipRegion& span : inFile) {
    if (!FillErased(chipImage, written, span.imageOffset, buffer)) return Fail(ChipFailure::File);
    for (std::uint64_t done = 0; done < span.length;) {
      m_outcome.reached = span.address + done;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBlockSize, span.length - done));
      const std::optional<std::size_t> delivered = ReadBlock(span.address + done, buffer, want);
      if (!delivered) return false;
      if (chipImage.write(buffer, *delivered) != static_cast<std::int64_t>(*delivered)) return Fail(ChipFailure::File);
      done += *delivered;
      m_outcome.bytes += *delivered;
      m_outcome.reached = span.address + done;
      m_host.StepProgress(ChipStep::Read, m_outcome.bytes, total);
    }
    written = span.imageOffset + span.length;
  }
  return FillErased(chipImage, written, fileLength, buffer) || Fail(ChipFailure::File);
}

}  // namespace brevix::app
