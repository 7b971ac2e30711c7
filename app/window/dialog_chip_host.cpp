#include "app/window/dialog_chip_host.h"

#include "app/services/clock_setting.h"
#include "app/window/chip_reporter.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"

namespace brevix::app {
namespace {

std::atomic<bool>& BusyFlag(CProgrammerDlg& dialog, ChipStep step) {
  switch (step) {
    case ChipStep::Erase: return dialog.m_erasing;
    case ChipStep::EmptyCheck: return dialog.m_blankChecking;
    case ChipStep::Read:
    case ChipStep::Compare: return dialog.m_reading;
    case ChipStep::Burn:
    case ChipStep::Write: return dialog.m_burning;
    case ChipStep::Verify: break;
  }
  return dialog.m_verifying;
}

}  // namespace

// The time a question waits for its answer is the user's, not the chip's.
class QuestionTime {
 public:
  explicit QuestionTime(TransferTime& time) : m_time(time) { m_time.Pause(); }
  ~QuestionTime() { m_time.Resume(); }
  QuestionTime(const QuestionTime&) = delete;
  QuestionTime& operator=(const QuestionTime&) = delete;

 private:
  TransferTime& m_time;
};

bool DialogChipHost::AcceptOverflow(std::uint64_t length, std::uint32_t chipSize) {
  const QuestionTime asking(m_dialog.Timing());
  return m_reporter.AskOverflow(length, chipSize);
}

DifferenceAnswer DialogChipHost::OnDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) {
  const QuestionTime asking(m_dialog.Timing());
  return m_reporter.AskDifference(address, fileByte, chipByte);
}

// The erase is one call without progress: it shows no bar.
void DialogChipHost::StepStarted(ChipStep step) {
  m_reporter.StepStarted(step);
  m_dialog.Timing().BeginStep(step);
  if (step == ChipStep::Erase) return;
  m_dialog.m_progress.Show(true);
  m_dialog.m_progress.SetProgress(0, ChipProgressText(step, 0));
}

void DialogChipHost::StepProgress(ChipStep step, std::uint64_t done, std::uint64_t reference) {
  m_dialog.Timing().Progress(done, reference);
  const int percent = TransferPercent(done, reference);
  m_dialog.m_progress.SetProgress(percent, ChipProgressText(step, percent));
}

void DialogChipHost::StepFinished(const ChipOutcome& outcome) {
  if (outcome.step != ChipStep::Erase) m_dialog.m_progress.Show(false);
  m_reporter.StepFinished(outcome);
}

void DialogChipHost::CommandFinished(const ChipOutcome& outcome) { m_reporter.CommandFinished(outcome); }

void DialogChipHost::SetBusy(ChipStep step, bool busy) { BusyFlag(m_dialog, step) = busy; }

bool DialogChipHost::Busy(ChipStep step) { return BusyFlag(m_dialog, step); }

void DialogChipHost::OnLowVoltageChip(const ChipIdentity& identity) { m_reporter.LowVoltageChip(identity); }

bool DialogChipHost::StopRequested() { return m_dialog.WorkerStopRequested(); }

void DialogChipHost::OnConnecting() {
  if (!m_dialog.m_image.IsOpen()) m_dialog.GrayMenuCommand(ID_LOOK_DATA);
}

// The type list shows the size the chip told, or none while the user has
// to pick one.
void DialogChipHost::OnConnected(LinkState state, const ChipIdentity& identity) {
  ui::WindowModel& model = m_dialog.Model();
  ui::BatchUpdate batch(model);
  const ProgrammerIdentity programmer = m_dialog.m_chip.Programmer();
  ShowClockChoices(model, ProgrammerClock{.answered = state != LinkState::None,
                                          .settable = programmer.clockSettable,
                                          .khz = m_dialog.m_chip.ClockKhz(),
                                          .name = programmer.name,
                                          .backend = programmer.backend});
  if (state != LinkState::Chip) {
    model.setText(IDC_CHIP_NAME, "");
    return;
  }
  m_dialog.ShowChipCapacity();
  model.setText(IDC_CHIP_NAME, ChipNameText(identity));
  m_dialog.EnableMenuCommand(ID_LOOK_DATA);
}

}  // namespace brevix::app
