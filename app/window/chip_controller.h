// The window's chip commands: the worker's chip command codes, the connect
// step and the detections on programmer 0 (the window's ChipLink), the
// type list and capacity that show the chip size, and the user's pick of a
// type. CProgrammerDlg owns one and routes to it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "app/chip/chip_ops.h"
#include "app/window/chip_reporter.h"
#include "app/window/dialog_chip_host.h"

namespace brevix::app {

class CProgrammerDlg;

// What the chip commands see of the window's image and hex view.
class DialogChipImage final : public ChipImageLink {
 public:
  DialogChipImage(CProgrammerDlg& dialog, ChipReporter& reporter) : m_dialog(dialog), m_reporter(reporter) {}

  bool ImageOpen() override;
  std::uint64_t WorkingLength() override;
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::string ChipImagePath() override;
  void ReleaseChipImage() override;
  bool OpenChipImage() override;
  bool EditModeOn() override;
  void LeaveEditMode() override;

 private:
  CProgrammerDlg& m_dialog;
  ChipReporter& m_reporter;
};

class ChipController {
 public:
  explicit ChipController(CProgrammerDlg& dialog);
  ChipController(const ChipController&) = delete;
  ChipController& operator=(const ChipController&) = delete;

  // Runs a chip command or detection code on the worker's thread; false
  // when a chip command ran and did not do its work.
  bool RunCommand(std::uint8_t code);

  // The connect step; a handle it opened stays held until CloseConnection.
  LinkState ConnectChip();
  void CloseConnection();
  // Both close the connection again.
  LinkState DetectQuiet();
  LinkState DetectReport();

  // The type list and the capacity show the link's chip size: its entry
  // (none while the user has to pick one) and its capacity text.
  void ShowChipCapacity();
  // The user chose entry `index` of the type list.
  void PickChipType(int index);

 private:
  CProgrammerDlg& m_dialog;
  ChipReporter m_reporter;
  DialogChipHost m_host;
  DialogChipImage m_image;
  ChipCommands m_commands;
  std::mutex m_showMutex;  // ShowChipCapacity: read the size and show it as one
};

}  // namespace brevix::app
