// The main window's side of the chip commands: the worker's command codes
// and what the commands see of the image and the hex view.
#include "app/chip/chip_ops.h"
#include "app/hexview/hex_view.h"
#include "app/window/programmer_dlg.h"

namespace brevix::app {
namespace {

class DialogChipImage final : public ChipImageLink {
 public:
  explicit DialogChipImage(CProgrammerDlg& dialog) : m_dialog(dialog) {}

  bool ImageOpen() override { return m_dialog.m_image.IsOpen(); }
  std::uint64_t WorkingLength() override { return m_dialog.m_image.WorkingLength(); }
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override {
    return m_dialog.m_image.ReadWorking(offset, buffer, length);
  }
  std::string ChipImagePath() override { return m_dialog.m_image.ChipImagePath(); }
  void ReleaseChipImage() override { m_dialog.m_image.ReleaseChipImage(); }
  int OpenChipImage() override { return m_dialog.OpenImage(m_dialog.m_image.ChipImagePath(), false); }
  bool EditModeOn() override { return m_dialog.m_editMode == 1; }
  void LeaveEditMode() override { m_dialog.HexView().LeaveEditMode(); }

 private:
  CProgrammerDlg& m_dialog;
};

// Times one chip command in the text beside the progress bar.
class CommandTiming {
 public:
  explicit CommandTiming(TransferTime& time) : m_time(time) { m_time.BeginCommand(); }
  ~CommandTiming() { m_time.EndCommand(); }
  CommandTiming(const CommandTiming&) = delete;
  CommandTiming& operator=(const CommandTiming&) = delete;

 private:
  TransferTime& m_time;
};

}  // namespace

void CProgrammerDlg::RunAuto() {
  DialogChipImage image(*this);
  const CommandTiming timing(m_transferTime);
  ChipCommands(m_chip, m_chipHost, image).AutoProgram();
}

void CProgrammerDlg::RunErase() {
  DialogChipImage image(*this);
  const CommandTiming timing(m_transferTime);
  ChipCommands(m_chip, m_chipHost, image).EraseChip(true);
}

void CProgrammerDlg::RunBurn() {
  DialogChipImage image(*this);
  const CommandTiming timing(m_transferTime);
  ChipCommands(m_chip, m_chipHost, image).BurnChip(true);
}

void CProgrammerDlg::RunVerify() {
  DialogChipImage image(*this);
  const CommandTiming timing(m_transferTime);
  ChipCommands(m_chip, m_chipHost, image).VerifyChip(true);
}

void CProgrammerDlg::RunRead() {
  DialogChipImage image(*this);
  const CommandTiming timing(m_transferTime);
  ChipCommands(m_chip, m_chipHost, image).ReadChip();
}

void CProgrammerDlg::RunEmptyCheck() {
  DialogChipImage image(*this);
  const CommandTiming timing(m_transferTime);
  ChipCommands(m_chip, m_chipHost, image).BlankCheck();
}

}  // namespace brevix::app
