#include "app/window/dialog_chip_host.h"

#include "app/chip/chip_ops.h"
#include "app/services/clock_setting.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

std::atomic<std::uint8_t>& BusyFlag(CProgrammerDlg& dialog, ChipStep step) {
  switch (step) {
    case ChipStep::Erase: return dialog.m_erasing;
    case ChipStep::EmptyCheck: return dialog.m_blankChecking;
    case ChipStep::Read: return dialog.m_reading;
    case ChipStep::Burn: return dialog.m_burning;
    case ChipStep::Verify: break;
  }
  return dialog.m_verifying;
}

}  // namespace

void DialogChipHost::ShowStatus(const std::string& text, bool error, bool beep) {
  m_dialog.ShowStatus(text, error, beep);
}

int DialogChipHost::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  return m_dialog.ShowMessage(text, caption, style);
}

void DialogChipHost::PlaySound(ChipSound sound) {
  m_dialog.PlayNotifySound(sound == ChipSound::Erase ? m_dialog.m_eraseSound : m_dialog.m_finishSound);
}

bool DialogChipHost::AcceptOverflow(std::uint64_t, std::uint32_t) {
  return m_dialog.ShowMessage(kOverflowQuestion, "Warning", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
}

DifferenceAnswer DialogChipHost::OnDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) {
  const int answer = m_dialog.ShowMessage(DifferenceMessage(address, fileByte, chipByte), "error ",
                                          ui::MB_YESNOCANCEL | ui::MB_ICONEXCLAMATION);
  if (answer == ui::IDCANCEL) return DifferenceAnswer::Stop;
  if (answer == ui::IDNO) return DifferenceAnswer::NoMoreReminders;
  return DifferenceAnswer::Continue;
}

// The erase is one call without progress: it shows no bar.
void DialogChipHost::BeginStep(ChipStep step) {
  m_dialog.Timing().BeginStep();
  if (step == ChipStep::Erase) return;
  m_dialog.m_progress.Show(true);
  m_dialog.m_progress.SetProgress(0, std::string(ProgressLabel(step)) + "0%");
}

void DialogChipHost::StepProgress(ChipStep step, std::uint64_t done, std::uint64_t reference) {
  m_dialog.Timing().Progress(done, reference);
  const int percent = TransferPercent(done, reference);
  m_dialog.m_progress.SetProgress(percent, ProgressLabel(step) + std::to_string(percent) + "%");
}

void DialogChipHost::EndStep(ChipStep step) {
  if (step != ChipStep::Erase) m_dialog.m_progress.Show(false);
}

void DialogChipHost::SetBusy(ChipStep step, bool busy) { BusyFlag(m_dialog, step) = busy ? 1 : 0; }

bool DialogChipHost::Busy(ChipStep step) { return BusyFlag(m_dialog, step) != 0; }

bool DialogChipHost::StopRequested() { return m_dialog.WorkerStopRequested(); }

void DialogChipHost::OnConnecting() {
  if (!m_dialog.m_image.IsOpen()) m_dialog.GrayMenuCommand(ID_LOOK_DATA);
}

// A chip of unknown size leaves no type selected until the user picks one:
// the selection made for another chip would pass for this one's size.
void DialogChipHost::OnConnected(int state, const ChipIdentity& identity) {
  ui::WindowModel& model = m_dialog.Model();
  if (state != LINK_CHIP) {
    model.setText(IDC_CHIP_NAME, "");
    return;
  }
  ui::BatchUpdate batch(model);
  if (identity.typeIndex) {
    model.setCurrentItem(IDC_CHIP_TYPE, *identity.typeIndex);
    m_dialog.ShowChipCapacity();
  } else if (identity.sizeUnknown && !identity.sizePicked) {
    model.setCurrentItem(IDC_CHIP_TYPE, -1);
    model.setText(IDC_CHIP_CAPACITY, kCapacityUnknown);
  }
  model.setText(IDC_CHIP_NAME, ChipNameText(identity));
  CheckClockItem(model, m_dialog.m_chip.ClockKhz());
  m_dialog.EnableMenuCommand(ID_LOOK_DATA);
}

}  // namespace brevix::app
