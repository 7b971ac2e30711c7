// Burning (programming) the image's working copy into the chip, or the
// regions' bytes into the regions.
#include <algorithm>

#include "app/chip/chip_ops.h"

namespace brevix::app {

// The size question comes before the link state is looked at, so it is
// asked even when no programmer answers. Inside Auto it was asked before
// the erase. Regions take their own bytes: there is nothing to ask.
bool ChipCommands::BurnChip(bool alone) {
  if (alone) Begin(ChipCommand::Burn);
  if (!m_image.ImageOpen()) {
    Fail(ChipFailure::NoImage);
    return Conclude(alone);
  }
  const LinkState state = alone ? Connect() : LinkState::Chip;
  if (state == LinkState::Chip && !SizeUsable()) return Conclude(alone);
  const std::uint64_t length = m_image.WorkingLength();
  const std::uint32_t chipSize = m_link.ChipSize();
  m_outcome.imageLength = length;
  if (alone && !m_outcome.regions && !ImageSizeAccepted(length, chipSize, false)) {
    m_link.Close();
    Fail(ChipFailure::Declined);
    return End();
  }
  if (state != LinkState::Chip) return FailConnect(state, true);
  const std::optional<std::vector<ChipRegion>> spans = Spans(true);
  if (!spans) {
    m_link.Close();
    return Conclude(alone);
  }
  if (alone) WarnLowVoltage();
  BurnImage(alone, m_outcome.WorkLength(), *spans);
  return Conclude(alone);
}

// With overflow only the first `chipSize` bytes go in, and the progress
// counts against the whole image.
bool ChipCommands::BurnImage(bool alone, std::uint64_t length, const std::vector<ChipRegion>& spans) {
  const std::uint64_t reference = m_outcome.regions ? Total(spans) : length;
  m_link.PrepareProgramming();
  m_host.SetBusy(ChipStep::Burn, true);
  StartStep(ChipStep::Burn);
  for (const ChipRegion& span : spans) {
    for (std::uint64_t done = 0; done < span.length;) {
      m_outcome.reached = span.address + done;
      const std::optional<std::size_t> written =
          OfferBlock(span.address + done, span.imageOffset + done, span.length - done);
      if (!written) {
        m_link.Close();
        FinishStep();
        m_host.SetBusy(ChipStep::Burn, false);
        return false;
      }
      done += *written;
      m_outcome.bytes += *written;
      m_outcome.reached = span.address + done;
      m_host.StepProgress(ChipStep::Burn, m_outcome.bytes, reference);
    }
  }
  m_host.SetBusy(ChipStep::Burn, false);
  FinishStep();
  if (alone) m_link.Close();
  return true;
}

// One program call for the next block of the image: the bytes burned. A
// chip that takes fewer bytes than offered gets the rest in the next block,
// which starts right after the last byte burned.
std::optional<std::size_t> ChipCommands::OfferBlock(std::uint64_t address, std::uint64_t imageOffset,
                                                    std::uint64_t left) {
  std::uint8_t* const buffer = m_chipBlock.data();
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBlockSize, left));
  const std::size_t got = ReadImage(imageOffset, buffer, want);
  if (got == 0) {
    Fail(ChipFailure::File);
    return std::nullopt;
  }
  return ProgramBlock(address, buffer, got);
}

}  // namespace brevix::app
