// Handing commands to the worker, and the enabled state of commands.
#include "app/window/programmer_dlg.h"

namespace brevix::app {

void CProgrammerDlg::StartCommand(std::uint8_t code) {
  if (m_worker) m_worker->StartCommand(code);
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
