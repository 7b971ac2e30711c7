#include "app/window/chip_reporter.h"

#include <algorithm>
#include <climits>

#include "app/chip/spi_clock.h"
#include "app/window/chip_texts.h"
#include "app/window/programmer_dlg.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

using namespace chip_texts;

// The number and its pattern: `small` below `threshold`, else `big`.
std::string Scaled(std::uint32_t value, std::uint32_t threshold, std::uint32_t smallUnit, std::uint32_t bigUnit,
                   const char* small, const char* big) {
  if (value < threshold) return Format(Tr(small), static_cast<int>(value / smallUnit));
  return Format(Tr(big), static_cast<int>(value / bigUnit));
}

// "%dKB" / "%dMB": the size in the detection texts.
std::string SizeText(std::uint32_t chipSize) { return Scaled(chipSize, 1048576, 1024, 1048576, kSizeKB, kSizeMB); }

// "300bytes", "60KB", "8MB": as exact as the figure is.
std::string ByteText(std::uint64_t bytes) {
  if (bytes >= 1048576 && bytes % 1048576 == 0) return Format(Tr(kSizeMB), static_cast<int>(bytes / 1048576));
  if (bytes >= 1024 && bytes % 1024 == 0) return Format(Tr(kSizeKB), static_cast<int>(bytes / 1024));
  return Format(Tr(kSizeBytes), static_cast<unsigned long long>(bytes));
}

// "(%dKbits)" / "(%dMbits)".
std::string BitsText(std::uint32_t chipSize) { return Scaled(chipSize, 131072, 128, 131072, kBitsK, kBitsM); }

// The chip's name as the last line of a box; nothing when the library did
// not describe it.
std::string NameLine(const ChipIdentity& identity) {
  const std::string name = ChipNameText(identity);
  return name.empty() ? "" : "\r\n" + name;
}

// Both bytes as two upper-case hexadecimal digits, a leading zero included.
std::string DifferenceMessage(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) {
  return Format(Tr(kDifferenceFormat), static_cast<unsigned long long>(address), static_cast<unsigned>(fileByte),
                static_cast<unsigned>(chipByte));
}

// A count for a "%d": a chip has far fewer bytes than an int counts.
int CountOf(std::int64_t count) { return static_cast<int>(std::clamp<std::int64_t>(count, 0, INT_MAX)); }

// The verify's summary of `errors` differences, for the status line or the box.
std::string VerifySummary(std::int64_t errors, bool overflow, bool box) {
  const char* pattern = overflow ? (box ? kVerifySummaryOverflowBox : kVerifySummaryOverflowStatus)
                                 : (box ? kVerifySummaryBox : kVerifySummaryStatus);
  return Format(Tr(pattern), CountOf(errors));
}

const char* ProgressPattern(ChipStep step) {
  switch (step) {
    case ChipStep::EmptyCheck: return kEmptyCheckProgress;
    case ChipStep::Read: return kReadProgress;
    case ChipStep::Burn: return kBurnProgress;
    case ChipStep::Verify: return kVerifyProgress;
    case ChipStep::Compare: return kCompareProgress;
    case ChipStep::Write: return kWriteProgress;
    case ChipStep::Erase: break;
  }
  return nullptr;
}

// Where an empty check found the chip used: said in English only.
std::string FirstUsedDetail(const ChipOutcome& outcome, const char* pattern) {
  if (!SpeaksEnglish()) return "";
  return Format(Tr(pattern), static_cast<unsigned long long>(outcome.firstUsed));
}

// What the window adds when the library tells why no programmer could be
// opened; nothing for one that is simply not attached, or no reason.
const char* OpenHint(DeviceError error) {
  switch (error) {
    case DeviceError::NoAccess: return kNoAccessHint;
    case DeviceError::InUse: return kInUseHint;
    case DeviceError::WrongMode: return kWrongModeHint;
    case DeviceError::ProgrammerGone: return kOpenFailedHint;
    default: return nullptr;
  }
}

std::string NoDeviceStatus(const DeviceFailure& why) {
  const char* hint = OpenHint(why.error);
  return Tr(kNoDeviceStatus) + (hint != nullptr ? std::string(Tr(hint)) : "");
}

// The library's words name the udev rule or the mode to set.
std::string NoDeviceBox(const char* box, const DeviceFailure& why) {
  std::string text = Tr(box);
  if (OpenHint(why.error) != nullptr && !why.text.empty()) text += "\r\n" + why.text;
  return text;
}

}  // namespace

std::string ChipCapacityText(std::uint32_t chipSize) {
  return Scaled(chipSize, 1048576, 1024, 1048576, kCapacityKbytes, kCapacityMbytes);
}

std::string ChipProgressText(ChipStep step, int percent) {
  const char* pattern = ProgressPattern(step);
  return pattern != nullptr ? Format(Tr(pattern), percent) : std::to_string(percent) + "%";
}

int TransferPercent(std::uint64_t done, std::uint64_t reference) {
  if (reference == 0) return 0;
  return static_cast<int>(done * 100 / reference);
}

void ChipReporter::Status(const std::string& text, bool error, bool beep) { m_dialog.ShowStatus(text, error, beep); }

void ChipReporter::Status(const char* original, bool error, bool beep) { Status(std::string(Tr(original)), error, beep); }

void ChipReporter::Warn(const std::string& text, unsigned icon) {
  m_dialog.ShowMessage(text, Tr(kWarningCaption), ui::MB_OK | icon);
}

void ChipReporter::Warn(const char* original, unsigned icon) { Warn(std::string(Tr(original)), icon); }

void ChipReporter::FinishSound() { m_dialog.PlayNotifySound(m_dialog.m_finishSound); }

void ChipReporter::EraseSound() { m_dialog.PlayNotifySound(m_dialog.m_eraseSound); }

void ChipReporter::StepStarted(ChipStep step) {
  if (step == ChipStep::Erase) Status(kErasing, false, false);
}

void ChipReporter::StepFinished(const ChipOutcome& outcome) {
  switch (outcome.step.value_or(ChipStep::Erase)) {
    case ChipStep::Erase: EraseFinished(outcome); break;
    case ChipStep::EmptyCheck: EmptyCheckFinished(outcome); break;
    case ChipStep::Read: ReadFinished(outcome); break;
    case ChipStep::Burn: BurnFinished(outcome); break;
    case ChipStep::Verify: VerifyFinished(outcome); break;
    case ChipStep::Compare: CompareFinished(outcome); break;
    case ChipStep::Write: WriteFinished(outcome); break;
  }
}

// The compare changed nothing: a failure there leaves the chip as it was.
void ChipReporter::CompareFinished(const ChipOutcome& outcome) {
  if (!outcome.ok()) Status(kCompareFailed, true, true);
}

// A stretch left erased is said in a box: the chip must not be used so.
void ChipReporter::WriteFinished(const ChipOutcome& outcome) {
  if (outcome.ok()) return;
  if (outcome.failure == ChipFailure::Protected) {
    Protected();
  } else {
    Status(kWriteChangesFailed, true, true);
  }
  if (const std::optional<ChipSpan> left = outcome.write.unfinished) {
    Warn(Format(Tr(kUnfinishedFormat), static_cast<unsigned long long>(left->address),
                static_cast<unsigned long long>(left->End() - 1)),
         ui::MB_ICONEXCLAMATION);
  }
}

// "write success，erased 64KB，burned 60KB of 8MB..."; a chip that held the
// file already is told so.
void ChipReporter::WriteChangesSucceeded(const ChipOutcome& outcome) {
  const WriteFigures& figures = outcome.write;
  if (figures.erased == 0 && figures.programmed == 0) {
    Status(kWriteChangesNothing, false, false);
  } else {
    Status(Format(Tr(kWriteChangesSuccess), ByteText(figures.erased).c_str(), ByteText(figures.programmed).c_str(),
                  ByteText(figures.compared).c_str()),
           false, false);
  }
  FinishSound();
}

// The erase sound follows every erase that worked, inside Auto too. An
// erase that a stop (the window closing) kept from starting shows no box.
void ChipReporter::EraseFinished(const ChipOutcome& outcome) {
  if (outcome.ok()) {
    Status(kEraseSuccess, false, false);
    EraseSound();
  } else if (outcome.failure == ChipFailure::Stopped) {
    Status(kEraseFailedStatus, true, false);
  } else if (outcome.failure == ChipFailure::Protected) {
    Protected();
  } else {
    Status(kEraseFailedStatus, true, true);
    Warn(kEraseFailedBox, ui::MB_ICONEXCLAMATION);
  }
}

void ChipReporter::EmptyCheckFinished(const ChipOutcome& outcome) {
  if (outcome.ok()) {
    FinishSound();
    Status(kEmptyStatus, false, false);
    Warn(kEmptyBox, ui::MB_ICONINFORMATION);
  } else if (outcome.failure == ChipFailure::NotEmpty) {
    Status(Tr(kNotEmptyStatus) + FirstUsedDetail(outcome, kNotEmptyStatusDetail), true, false);
    Warn(Tr(kNotEmptyBox) + FirstUsedDetail(outcome, kNotEmptyBoxDetail), ui::MB_ICONEXCLAMATION);
  } else {
    Status(kEmptyCheckFailed, true, true);
  }
}

void ChipReporter::ReadFinished(const ChipOutcome& outcome) {
  if (!outcome.ok()) {
    Status(kReadFailed, true, true);
    return;
  }
  Status(kReadSuccess, false, false);
  FinishSound();
}

// Inside Auto a burn shows no overflow box and plays no sound; Auto does
// at its end. Nothing burned yet most often means cells that are not erased.
void ChipReporter::BurnFinished(const ChipOutcome& outcome) {
  if (outcome.failure == ChipFailure::Protected) {
    Protected();
    return;
  }
  if (!outcome.ok()) {
    Status(outcome.bytes == 0 ? kBurnEraseFirst : kBurnFailed, true, true);
    return;
  }
  if (!outcome.Overflow()) {
    Status(kBurnSuccess, false, false);
  } else {
    Status(kBurnOverflowStatus, true, false);
    if (outcome.Alone()) Warn(kBurnOverflowBox, ui::MB_ICONEXCLAMATION);
  }
  if (outcome.Alone()) FinishSound();
}

// The overflow box comes inside Auto as well; the sound only alone.
void ChipReporter::VerifyFinished(const ChipOutcome& outcome) {
  // The write of changed blocks says its success at its end.
  if (outcome.command == ChipCommand::Write && outcome.ok()) return;
  const std::string hint = outcome.clockKhz >= kFastClockKhz ? Tr(kSlowerClockHint) : "";
  if (outcome.failure == ChipFailure::Differences) {
    Status(VerifySummary(outcome.differences, outcome.Overflow(), false) + hint, true, true);
    Warn(VerifySummary(outcome.differences, outcome.Overflow(), true), ui::MB_ICONEXCLAMATION);
    return;
  }
  if (!outcome.ok()) {
    Status(Tr(kVerifyFailed) + hint, true, true);
    return;
  }
  if (outcome.Alone()) FinishSound();
  if (outcome.Overflow()) {
    Status(kVerifyOverflowStatus, true, false);
    Warn(kVerifyOverflowBox, ui::MB_ICONEXCLAMATION);
  } else {
    Status(kVerifySuccess, false, false);
  }
}

void ChipReporter::CommandFinished(const ChipOutcome& outcome) {
  switch (outcome.failure) {
    case ChipFailure::NoProgrammer:
      Status(NoDeviceStatus(outcome.device), true, true);
      Warn(NoDeviceBox(kNoDeviceBox, outcome.device), ui::MB_ICONEXCLAMATION);
      break;
    case ChipFailure::NoChip:
      Status(kNoChipStatus, true, true);
      Warn(kNoChipBox, ui::MB_ICONEXCLAMATION);
      break;
    case ChipFailure::SizeUnknown: SizeNotUsable(ChipSizeState::Unknown); break;
    case ChipFailure::BeyondReach: SizeNotUsable(ChipSizeState::BeyondReach); break;
    case ChipFailure::NoImage:
      // Auto beeps; the burn's box has one blank more.
      Status(kNoImageStatus, true, outcome.command == ChipCommand::Auto);
      Warn(outcome.command == ChipCommand::Burn ? kNoImageBurnBox : kNoImageBox, ui::MB_ICONEXCLAMATION);
      break;
    case ChipFailure::None:
      if (outcome.command == ChipCommand::Write) WriteChangesSucceeded(outcome);
      if (outcome.command != ChipCommand::Auto) break;
      Status(kAutoSuccess, false, false);
      FinishSound();
      break;
    case ChipFailure::NoRangeErase:
      Status(kNoRangeEraseStatus, true, true);
      Warn(kNoRangeEraseBox, ui::MB_ICONEXCLAMATION);
      break;
    default: break;  // Declined says nothing; the rest was said by a step
  }
}

void ChipReporter::SizeNotUsable(ChipSizeState state) {
  const bool unknown = state == ChipSizeState::Unknown;
  Status(unknown ? kSizeUnknownStatus : kBeyondReachStatus, true, true);
  Warn(unknown ? kSizeUnknownBox : kBeyondReachBox, ui::MB_ICONEXCLAMATION);
}

void ChipReporter::Protected() {
  Status(kProtectedStatus, true, true);
  Warn(kProtectedBox, ui::MB_ICONEXCLAMATION);
}

// A chip whose size nothing tells is said in red: the size shown would be
// the selection's, not the chip's.
void ChipReporter::QuietDetection(const Detection& found) {
  switch (found.state) {
    case LinkState::None: Status(NoDeviceStatus(found.device), true, true); break;
    case LinkState::Device: Status(kDetectNoChipQuietStatus, true, true); break;
    case LinkState::Chip:
      if (found.sizeState == ChipSizeState::Known) {
        Status(Format(Tr(kDetectFoundQuiet), SizeText(found.chipSize).c_str()), false, false);
      } else {
        Status(found.sizeState == ChipSizeState::Unknown ? kSizeUnknownStatus : kBeyondReachStatus, true, true);
      }
      break;
  }
}

void ChipReporter::ReportingDetection(const Detection& found) {
  switch (found.state) {
    case LinkState::None:
      Status(NoDeviceStatus(found.device), true, false);
      Warn(NoDeviceBox(kDetectNoDeviceBox, found.device), ui::MB_ICONEXCLAMATION);
      break;
    case LinkState::Device:
      Status(kNoChipStatus, true, false);
      Warn(kDetectNoChipBox, ui::MB_ICONEXCLAMATION);
      break;
    case LinkState::Chip:
      if (found.sizeState != ChipSizeState::Known) {
        const bool unknown = found.sizeState == ChipSizeState::Unknown;
        Status(unknown ? kSizeUnknownStatus : kBeyondReachStatus, true, false);
        m_dialog.ShowMessage(Tr(unknown ? kSizeUnknownBox : kBeyondReachBox) + NameLine(found.identity),
                             Tr(kChipInfoCaption), ui::MB_OK | ui::MB_ICONEXCLAMATION);
        break;
      }
      Status(Format(Tr(kDetectFound), SizeText(found.chipSize).c_str()), false, false);
      m_dialog.ShowMessage(Format(Tr(kDetectFoundBox), SizeText(found.chipSize).c_str()) + BitsText(found.chipSize) +
                               NameLine(found.identity),
                           Tr(kChipInfoCaption), ui::MB_OK | ui::MB_ICONINFORMATION);
      break;
  }
}

void ChipReporter::LowVoltageChip(const ChipIdentity& identity) {
  Warn(Tr(kLowVoltageBox) + NameLine(identity), ui::MB_ICONEXCLAMATION);
}

void ChipReporter::LeftEditMode() { Status(kScanModeSelected, false, false); }

// In English the question gives both sizes, which the original leaves unsaid.
bool ChipReporter::AskOverflow(std::uint64_t imageLength, std::uint64_t chipSize) {
  std::string question = Tr(kOverflowQuestion);
  if (SpeaksEnglish()) {
    question += Format(Tr(kOverflowQuestionDetail), static_cast<unsigned long long>(imageLength),
                       static_cast<unsigned long long>(chipSize));
  }
  return m_dialog.ShowMessage(question, Tr(kWarningCaption), ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
}

DifferenceAnswer ChipReporter::AskDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) {
  const int answer = m_dialog.ShowMessage(DifferenceMessage(address, fileByte, chipByte), Tr(kDifferenceCaption),
                                          ui::MB_YESNOCANCEL | ui::MB_ICONEXCLAMATION);
  if (answer == ui::IDCANCEL) return DifferenceAnswer::Stop;
  if (answer == ui::IDNO) return DifferenceAnswer::NoMoreReminders;
  return DifferenceAnswer::Continue;
}

}  // namespace brevix::app
