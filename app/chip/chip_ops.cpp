// What the chip commands share: the start and end of a command and of its
// steps, the failures they record and the transfer calls.
#include "app/chip/chip_ops.h"

#include <algorithm>

namespace brevix::app {

ChipCommands::ChipCommands(ChipLink& link, ChipHost& host, ChipImageLink& image)
    : m_link(link), m_host(host), m_image(image) {}

// Inside Auto a verify cannot be running already: Auto is what runs.
bool ChipCommands::Run(ChipCommand command) {
  switch (command) {
    case ChipCommand::Erase: return EraseChip(true);
    case ChipCommand::EmptyCheck: return BlankCheck();
    case ChipCommand::Read: return ReadChip();
    case ChipCommand::Burn: return BurnChip(true);
    case ChipCommand::Verify: return !m_host.Busy(ChipStep::Verify) && VerifyChip(true);
    case ChipCommand::Auto: return AutoProgram();
  }
  return false;
}

void ChipCommands::Begin(ChipCommand command) {
  m_outcome = {};
  m_outcome.command = command;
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
