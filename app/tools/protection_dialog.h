// FirmOp -> "Chip protection": the chip's status registers bit by bit with
// their names, what they protect in plain words, and a button that clears
// the block protection. It works on the window thread over a connection of
// its own to programmer 0, and only while no chip command runs.
#pragma once

#include <functional>
#include <string>

#include "app/chip/chip_link.h"
#include "app/chip/chip_types.h"
#include "app/tools/tool_dialog.h"

namespace brevix::app {

class OperationWorker;

enum : int {
  IDC_PROTECT_CHIP = 1121,
  IDC_PROTECT_SR1 = 1122,  // and the two after it for SR2 and SR3
  IDC_PROTECT_RANGE = 1125,
  IDC_PROTECT_RESULT = 1126,
  IDC_PROTECT_CLEAR = 1127,
};

class CProtectionDlg final : public CToolDialog {
 public:
  // The main window's status line, for the result of a clear.
  using StatusLine = std::function<void(const std::string& text, bool error)>;

  // `windowLink` gives the bound functions; `worker` may be null.
  CProtectionDlg(const ChipLink& windowLink, OperationWorker* worker, StatusLine status);

  // Reads the chip, then shows the dialog until it is closed.
  int Run();

 protected:
  std::vector<ui::Control> Controls() const override;
  int OkId() const override { return IDC_PROTECT_CLEAR; }
  void OnOk() override;

 private:
  // Connects, reads what the chip says and shows it; false when nothing
  // could be read (the reason is shown).
  bool Refresh();
  bool CommandRuns() const;
  void ShowResult(const std::string& text);

  ChipLink m_link{0, kDefaultChipSize};
  OperationWorker* m_worker;
  StatusLine m_status;
};

}  // namespace brevix::app
