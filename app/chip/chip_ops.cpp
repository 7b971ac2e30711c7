// What the chip commands share: the start and end of a command and of its
// steps, the failures they record and the transfer calls.
#include "app/chip/chip_ops.h"

#include <algorithm>

namespace brevix::app {

ChipCommands::ChipCommands(ChipLink& link, ChipHost& host, ChipImageLink& image)
    : m_link(link), m_host(host), m_image(image) {}

ChipCommands::~ChipCommands() = default;

void ChipCommands::SetRegions(std::vector<ChipRegion> regions, RegionImage layout) {
  m_regions = std::move(regions);
  m_regionImage = layout;
}

// Inside Auto a verify cannot be running already: Auto is what runs.
bool ChipCommands::Run(ChipCommand command) {
  switch (command) {
    case ChipCommand::Erase: return EraseChip(true);
    case ChipCommand::EmptyCheck: return BlankCheck();
    case ChipCommand::Read: return ReadChip();
    case ChipCommand::Burn: return BurnChip(true);
    case ChipCommand::Verify: return !m_host.Busy(ChipStep::Verify) && VerifyChip(true);
    case ChipCommand::Auto: return AutoProgram();
    case ChipCommand::Write: return WriteChanges();
  }
  return false;
}

void ChipCommands::Begin(ChipCommand command) {
  m_outcome = {};
  m_outcome.command = command;
  m_outcome.regions = !m_regions.empty();
  m_voltageWarned = false;
}

bool ChipCommands::ImageSizeAccepted(std::uint64_t length, std::uint32_t chipSize, bool verifyAlone) {
  if (length > chipSize) {
    return verifyAlone ? m_host.AcceptVerifyOverflow(length, chipSize) : m_host.AcceptOverflow(length, chipSize);
  }
  if (length == chipSize) return true;
  switch (m_host.OnShortImage(length, chipSize)) {
    case ShortImageAnswer::AsIs: return true;
    case ShortImageAnswer::Pad: m_outcome.padded = true; return true;
    case ShortImageAnswer::Refuse: break;
  }
  return false;
}

void ChipCommands::WarnLowVoltage() {
  if (m_voltageWarned || !NeedsLowVoltageAdapter(m_outcome.identity, m_link.Programmer())) return;
  m_voltageWarned = true;
  m_host.OnLowVoltageChip(m_outcome.identity);
}

// A file cut short meanwhile gives fewer bytes than asked within it, which
// the commands treat as a failure (or go on from, for a partial block).
std::size_t ChipCommands::ReadImage(std::uint64_t offset, std::uint8_t* buffer, std::size_t want) {
  const std::uint64_t length = m_outcome.imageLength;
  const std::size_t inFile =
      offset >= length ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(want, length - offset));
  if (inFile > 0) {
    const std::size_t got = m_image.ReadWorking(offset, buffer, inFile);
    if (got < inFile || !m_outcome.padded) return got;
  }
  if (!m_outcome.padded) return 0;
  std::fill(buffer + inFile, buffer + want, std::uint8_t{0xFF});
  return want;
}

LinkState ChipCommands::Connect() {
  const LinkState state = m_link.Connect(m_host);
  m_outcome.chipSize = m_link.ChipSize();
  m_outcome.clockKhz = m_link.ClockKhz();
  m_outcome.identity = m_link.Identity();
  return state;
}

bool ChipCommands::End() {
  m_host.CommandFinished(m_outcome);
  return m_outcome.ok();
}

bool ChipCommands::Conclude(bool alone) { return alone ? End() : m_outcome.ok(); }

void ChipCommands::StartStep(ChipStep step) {
  m_outcome.step = step;
  m_outcome.bytes = 0;
  m_outcome.reached = 0;
  m_host.StepStarted(step);
}

void ChipCommands::FinishStep() { m_host.StepFinished(m_outcome); }

bool ChipCommands::Fail(ChipFailure failure) {
  if (m_outcome.failure == ChipFailure::None) m_outcome.failure = failure;
  return false;
}

// A refusal for the chip's protection is a failure of its own: the user
// can clear it.
void ChipCommands::FailDevice(const DeviceFailure& failure) {
  if (!m_outcome.ok()) return;
  m_outcome.device = failure;
  Fail(failure.error == DeviceError::Protected ? ChipFailure::Protected : ChipFailure::Device);
}

bool ChipCommands::FailConnect(LinkState state, bool close) {
  if (state == LinkState::None) m_outcome.device = m_link.OpenFailure();
  Fail(state == LinkState::Device ? ChipFailure::NoChip : ChipFailure::NoProgrammer);
  if (close) m_link.Close();
  return End();
}

// Nothing is read or burned against a size that was picked for another chip.
bool ChipCommands::SizeUsable() {
  switch (m_link.SizeState()) {
    case ChipSizeState::Known: return true;
    case ChipSizeState::Unknown: Fail(ChipFailure::SizeUnknown); break;
    case ChipSizeState::BeyondReach: Fail(ChipFailure::BeyondReach); break;
  }
  m_link.Close();
  return false;
}

std::optional<std::vector<ChipRegion>> ChipCommands::Spans(bool imageBound) {
  const std::uint64_t chip = m_link.ChipSize();
  const std::uint64_t image = imageBound ? m_outcome.imageLength : 0;
  if (m_regions.empty()) {
    const std::uint64_t length = imageBound ? std::min(m_outcome.WorkLength(), chip) : chip;
    return std::vector<ChipRegion>{{.address = 0, .length = length, .imageOffset = 0}};
  }
  std::vector<ChipRegion> spans;
  for (std::size_t i = 0; i < m_regions.size(); ++i) {
    ChipRegion span = m_regions[i];
    if (m_regionImage == RegionImage::WholeChip) span.imageOffset = span.address;
    m_outcome.region = i;
    if (span.address >= chip || (span.length != kToChipEnd && span.length > chip - span.address)) {
      Fail(ChipFailure::OutsideChip);
      return std::nullopt;
    }
    if (span.length == kToChipEnd) span.length = chip - span.address;
    if (imageBound && (span.imageOffset > image || span.length > image - span.imageOffset)) {
      Fail(ChipFailure::ImageShort);
      return std::nullopt;
    }
    for (const ChipRegion& before : spans) {
      if (span.address < before.address + before.length && before.address < span.address + span.length) {
        Fail(ChipFailure::Overlap);
        return std::nullopt;
      }
    }
    spans.push_back(span);
  }
  m_outcome.region.reset();
  return spans;
}

std::uint64_t ChipCommands::Total(const std::vector<ChipRegion>& spans) {
  std::uint64_t total = 0;
  for (const ChipRegion& span : spans) total += span.length;
  return total;
}

// The whole chip is the chip erase; a part of it goes by the chip's erase
// blocks, and one that does not start and end on them is refused: the
// bytes around it would have to be read, erased and written back, and a
// power cut in between would lose bytes that nobody asked to erase.
bool ChipCommands::Erasable(const std::vector<ChipRegion>& spans) {
  std::optional<std::uint32_t> unit;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].address == 0 && spans[i].length == m_link.ChipSize()) continue;
    if (!unit) {
      const std::vector<std::uint32_t> sizes = m_link.EraseSizes();
      unit = sizes.empty() ? 0 : sizes.front();
    }
    if (*unit == 0) return Fail(ChipFailure::NoRangeErase);
    if (spans[i].address % *unit != 0 || spans[i].length % *unit != 0) {
      m_outcome.region = i;
      m_outcome.regionSpan = {spans[i].address, spans[i].length};
      m_outcome.eraseUnit = *unit;
      return Fail(ChipFailure::Unaligned);
    }
  }
  return true;
}

// A stop (shutdown, Ctrl+C) ends a transfer loop like a failed call.
std::optional<std::size_t> ChipCommands::ReadBlock(std::uint64_t address, std::uint8_t* buffer, std::size_t count) {
  if (m_host.StopRequested()) {
    Fail(ChipFailure::Stopped);
    return std::nullopt;
  }
  const DeviceResult read = m_link.Read(address, buffer, count);
  if (!read.ok()) {
    FailDevice(read.failure);
    return std::nullopt;
  }
  return read.count;
}

std::optional<std::size_t> ChipCommands::ProgramBlock(std::uint64_t address, const std::uint8_t* data,
                                                      std::size_t count) {
  if (m_host.StopRequested()) {
    Fail(ChipFailure::Stopped);
    return std::nullopt;
  }
  const DeviceResult written = m_link.Program(address, data, count);
  if (!written.ok()) {
    FailDevice(written.failure);
    return std::nullopt;
  }
  return written.count;
}

}  // namespace brevix::app
