// The window's words for the chip commands and the detections: what the
// engine reports (step events, outcomes, what a detection found) becomes
// the status line, the boxes owned by the window and the notify sounds.
// Every text comes from chip_texts.h, in the window's language.
#pragma once

#include <cstdint>
#include <string>

#include "app/chip/chip_host.h"
#include "app/chip/chip_outcome.h"
#include "app/chip/detection.h"

namespace brevix::app {

class CProgrammerDlg;

// "%dKbytes" / "%dMbytes": the capacity beside the type list.
std::string ChipCapacityText(std::uint32_t chipSize);
// The progress bar's text: "burned42%"; the erase shows none.
std::string ChipProgressText(ChipStep step, int percent);
// Progress of a transfer: bytes done × 100 ÷ reference, an integer quotient.
int TransferPercent(std::uint64_t done, std::uint64_t reference);

class ChipReporter {
 public:
  explicit ChipReporter(CProgrammerDlg& dialog) : m_dialog(dialog) {}

  void StepStarted(ChipStep step);
  void StepFinished(const ChipOutcome& outcome);
  // Says what ended a command before its first step, and Auto's success;
  // every other end was said by the step that ended it.
  void CommandFinished(const ChipOutcome& outcome);

  // The quiet detection says only the status line (errors beep); the
  // reporting one adds a box.
  void QuietDetection(const Detection& found);
  void ReportingDetection(const Detection& found);

  // A 1.8 V chip is about to be erased or burned.
  void LowVoltageChip(const ChipIdentity& identity);

  // A read left edit mode before it replaced the image.
  void LeftEditMode();

  // The size question about an image longer than the chip: true for Yes.
  bool AskOverflow(std::uint64_t imageLength, std::uint64_t chipSize);
  // The box of one difference found by the verify, and its answer.
  DifferenceAnswer AskDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte);

 private:
  // A text worded already, or an original to look up.
  void Status(const std::string& text, bool error, bool beep);
  void Status(const char* original, bool error, bool beep);
  void Warn(const std::string& text, unsigned icon);
  void Warn(const char* original, unsigned icon);
  void FinishSound();
  void EraseSound();

  void EraseFinished(const ChipOutcome& outcome);
  void EmptyCheckFinished(const ChipOutcome& outcome);
  void ReadFinished(const ChipOutcome& outcome);
  void BurnFinished(const ChipOutcome& outcome);
  void VerifyFinished(const ChipOutcome& outcome);
  void CompareFinished(const ChipOutcome& outcome);
  void WriteFinished(const ChipOutcome& outcome);
  void WriteChangesSucceeded(const ChipOutcome& outcome);
  void SizeNotUsable(ChipSizeState state);
  void Protected();

  CProgrammerDlg& m_dialog;
};

}  // namespace brevix::app
