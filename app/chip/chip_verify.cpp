// Verifying the chip against the image's working copy, with a box for each
// difference until the user asks for no more.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/chip/chip_ops.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

// A verify already running (its boxes may be waiting for the user) makes a
// second request do nothing. A connect failure keeps the handle: the next
// connect closes it.
bool ChipCommands::VerifyChip(bool connect) {
  if (m_host.Busy(ChipStep::Verify)) return false;
  if (connect) m_outcome = {};
  if (!m_image.ImageOpen()) {
    ReportNoImage("file not opened！    ", false);
    return false;
  }
  if (connect) {
    const int state = m_link.Connect(m_host);
    if (state != LINK_CHIP) {
      ReportConnectFailure(state, false);
      return false;
    }
    if (!SizeKnownOrReported(true)) return false;
  }
  const std::uint64_t length = m_image.WorkingLength();
  const std::uint64_t total = std::min<std::uint64_t>(m_link.m_chipSize, length);
  m_host.BeginStep(ChipStep::Verify);
  m_host.SetBusy(ChipStep::Verify, true);
  const std::int64_t errors = CompareWithChip(total, length);
  m_host.SetBusy(ChipStep::Verify, false);
  m_host.EndStep(ChipStep::Verify);
  if (connect) m_link.Close();
  return ReportVerifyResult(connect, errors, total < length);
}

// Reads a full block each time, also for the last one, and compares as many
// bytes as the chip delivered and the image holds.
std::int64_t ChipCommands::CompareWithChip(std::uint64_t total, std::uint64_t length) {
  std::uint8_t* const chip = m_link.m_transferBuffer.data();
  std::int64_t errors = 0;
  bool remind = true;
  for (std::uint64_t done = 0; done < total;) {
    const std::optional<std::size_t> delivered = ReadBlock(done, chip, kTransferBlockSize);
    if (!delivered) {
      Fail(ChipFailure::Device);
      return -1;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(*delivered, total - done));
    const std::size_t compared = m_image.ReadWorking(done, m_fileBlock.data(), want);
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
      const DifferenceAnswer answer = m_host.OnDifference(done + i, m_fileBlock[i], chip[i]);
      if (answer == DifferenceAnswer::Stop) return errors;
      if (answer == DifferenceAnswer::NoMoreReminders) remind = false;
    }
    done += compared;
    m_outcome.bytes = done;
    m_host.StepProgress(ChipStep::Verify, done, length);
  }
  return errors;
}

bool ChipCommands::ReportVerifyResult(bool connect, std::int64_t errors, bool overflow) {
  const char* const hint = m_link.ClockKhz() >= kFastClockKhz ? kSlowerClockHint : "";
  if (errors < 0) {
    m_host.ShowStatus(std::string("verify failed，take a look at device and chip capa...") + hint, true, true);
    return false;
  }
  if (errors > 0) {
    Fail(ChipFailure::Differences);
    const std::string summary = VerifySummary(errors, overflow);
    m_host.ShowStatus(summary + "..." + hint, true, true);
    m_host.ShowMessage(summary + "!    ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return false;
  }
  if (connect) m_host.PlaySound(ChipSound::Finish);
  if (overflow) {
    m_host.ShowStatus("verify success，overflow didn't verify...", true, false);
    m_host.ShowMessage("verify success，overflow didn't verify！   ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
  } else {
    m_host.ShowStatus("verify success...", false, false);
  }
  return true;
}

// Both bytes as two upper-case hexadecimal digits, a leading zero included.
std::string DifferenceMessage(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%llXH error! \r\nfile date:%02XH chip date:%02XH     \r\nclick \"no\" for no remind,\"cancel\" for stop    ",
                static_cast<unsigned long long>(address), static_cast<unsigned>(fileByte),
                static_cast<unsigned>(chipByte));
  return text;
}

std::string VerifySummary(std::int64_t errors, bool overflow) {
  const std::string count = std::to_string(errors);
  if (overflow) return "verify finished，" + count + " errors,overflow didn't verify";
  return "verify finished，" + count + "errors";
}

}  // namespace brevix::app
