// Verifying the chip against the image's working copy (or the regions
// against their bytes), asking about each difference until the user wants
// no more.
#include <algorithm>
#include <cstring>

#include "app/chip/chip_ops.h"

namespace brevix::app {

// A connect failure keeps the handle: the next connect closes it. Regions
// take their own bytes: there is no size question to ask.
bool ChipCommands::VerifyChip(bool alone) {
  if (alone) Begin(ChipCommand::Verify);
  if (!m_image.ImageOpen()) {
    Fail(ChipFailure::NoImage);
    return Conclude(alone);
  }
  if (alone) {
    const LinkState state = Connect();
    if (state != LinkState::Chip) return FailConnect(state, false);
    if (!SizeUsable()) return End();
  }
  m_outcome.imageLength = m_image.WorkingLength();
  if (alone && !m_outcome.regions && !ImageSizeAccepted(m_outcome.imageLength, m_link.ChipSize(), true)) {
    m_link.Close();
    Fail(ChipFailure::Declined);
    return End();
  }
  const std::uint64_t length = m_outcome.WorkLength();
  const std::optional<std::vector<ChipRegion>> spans = Spans(true);
  if (!spans) {
    m_link.Close();
    return Conclude(alone);
  }
  StartStep(ChipStep::Verify);
  m_host.SetBusy(ChipStep::Verify, true);
  if (CompareWithChip(*spans, m_outcome.regions ? Total(*spans) : length) > 0) Fail(ChipFailure::Differences);
  m_host.SetBusy(ChipStep::Verify, false);
  if (alone) m_link.Close();
  FinishStep();
  return Conclude(alone);
}

// Reads a full block each time, also for the last one (of a region: no
// further than its end), and compares as many bytes as the chip delivered
// and the image holds.
std::int64_t ChipCommands::CompareWithChip(const std::vector<ChipRegion>& spans, std::uint64_t reference) {
  std::uint8_t* const chip = m_chipBlock.data();
  std::int64_t errors = 0;
  bool remind = true;
  for (const ChipRegion& span : spans) {
    for (std::uint64_t done = 0; done < span.length;) {
      const std::uint64_t at = span.address + done;
      m_outcome.reached = at;
      const std::size_t ask = m_outcome.regions ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      kTransferBlockSize, span.length - done))
                                                : kTransferBlockSize;
      const std::optional<std::size_t> delivered = ReadBlock(at, chip, ask);
      if (!delivered) return -1;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(*delivered, span.length - done));
      const std::size_t compared = ReadImage(span.imageOffset + done, m_fileBlock.data(), want);
      if (compared == 0) {
        Fail(ChipFailure::File);
        return -1;
      }
      // Most blocks match: only a differing one is walked byte by byte.
      const bool same = std::memcmp(m_fileBlock.data(), chip, compared) == 0;
      for (std::size_t i = 0; !same && i < compared; ++i) {
        if (m_fileBlock[i] == chip[i]) continue;
        m_outcome.differences = ++errors;
        if (!remind) continue;
        const DifferenceAnswer answer = m_host.OnDifference(at + i, m_fileBlock[i], chip[i]);
        if (answer == DifferenceAnswer::Stop) return errors;
        if (answer == DifferenceAnswer::NoMoreReminders) remind = false;
      }
      done += compared;
      m_outcome.bytes += compared;
      m_outcome.reached = span.address + done;
      m_host.StepProgress(ChipStep::Verify, m_outcome.bytes, reference);
    }
  }
  return errors;
}

}  // namespace brevix::app
