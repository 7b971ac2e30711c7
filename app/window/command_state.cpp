// Handing commands to the worker, what the worker runs for each code, and
// the enabled state of commands.
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

bool CProgrammerDlg::RunCommand(std::uint8_t code) {
  if (code != CMD_FIND) return m_chips.RunCommand(code);
  m_tools.RunFind();
  return true;
}

// One command at a time: a request made while one runs is refused with a
// short beep, never kept for later.
void CProgrammerDlg::StartCommand(std::uint8_t code) {
  if (!m_worker) return;
  const bool ownTransferRuns = (code == CMD_BURN && m_burning) || (code == CMD_VERIFY && m_verifying);
  if (ownTransferRuns || !m_worker->StartCommand(code)) ui::prompter().beep(0);
}

// Another image must not come in under a command: the burn would put parts
// of two images on the chip. Drops and Fill look at the same state.
void CProgrammerDlg::LockImageForCommand(bool locked) {
  if (locked) {
    DisableCommand(IDC_OPEN);
  } else {
    EnableCommand(IDC_OPEN);
  }
}

void CProgrammerDlg::GrayMenuCommand(int id) { m_model.enableMenuItem(id, false); }

void CProgrammerDlg::EnableMenuCommand(int id) { m_model.enableMenuItem(id, true); }

void CProgrammerDlg::DisableCommand(int id) {
  ui::BatchUpdate batch(m_model);
  m_model.setEnabled(id, false);
  GrayMenuCommand(id);
}

void CProgrammerDlg::EnableCommand(int id) {
  ui::BatchUpdate batch(m_model);
  m_model.setEnabled(id, true);
  EnableMenuCommand(id);
}

}  // namespace brevix::app
