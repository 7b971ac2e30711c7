// The main window as the host of the chip commands: the progress bar and
// the time text follow the steps, the busy flags are the window's, the
// worker's stop ends a transfer, and the chip's name, type and capacity
// follow the connect step. What the commands say is the reporter's.
#pragma once

#include "app/chip/chip_host.h"

namespace brevix::app {

class ChipReporter;
class CProgrammerDlg;

class DialogChipHost final : public ChipHost {
 public:
  DialogChipHost(CProgrammerDlg& dialog, ChipReporter& reporter) : m_dialog(dialog), m_reporter(reporter) {}

  bool AcceptOverflow(std::uint64_t imageLength, std::uint32_t chipSize) override;
  DifferenceAnswer OnDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) override;
  void StepStarted(ChipStep step) override;
  void StepProgress(ChipStep step, std::uint64_t done, std::uint64_t reference) override;
  void StepFinished(const ChipOutcome& outcome) override;
  void CommandFinished(const ChipOutcome& outcome) override;
  void SetBusy(ChipStep step, bool busy) override;
  bool Busy(ChipStep step) override;
  bool StopRequested() override;
  void OnConnecting() override;
  void OnConnected(LinkState state, const ChipIdentity& identity) override;
  void OnLowVoltageChip(const ChipIdentity& identity) override;

 private:
  CProgrammerDlg& m_dialog;
  ChipReporter& m_reporter;
};

}  // namespace brevix::app
