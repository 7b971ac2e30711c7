// The main window as the host of the chip commands: its status line, boxes
// and progress bar, its notify sounds, its busy flags and the worker's stop.
#pragma once

#include "app/chip/chip_host.h"

namespace brevix::app {

class CProgrammerDlg;

class DialogChipHost final : public ChipHost {
 public:
  explicit DialogChipHost(CProgrammerDlg& dialog) : m_dialog(dialog) {}

  void ShowStatus(const std::string& text, bool error, bool beep) override;
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  void PlaySound(ChipSound sound) override;
  bool AcceptOverflow(std::uint64_t imageLength, std::uint32_t chipSize) override;
  DifferenceAnswer OnDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) override;
  void BeginStep(ChipStep step) override;
  void StepProgress(ChipStep step, std::uint64_t done, std::uint64_t reference) override;
  void EndStep(ChipStep step) override;
  void SetBusy(ChipStep step, bool busy) override;
  bool Busy(ChipStep step) override;
  bool StopRequested() override;
  void OnConnecting() override;
  void OnConnected(int state, const ChipIdentity& identity) override;

 private:
  CProgrammerDlg& m_dialog;
};

}  // namespace brevix::app
