// Handing commands to the worker, what the worker runs for each code, and
// the enabled state of commands.
#include "app/window/programmer_dlg.h"

namespace brevix::app {

void CProgrammerDlg::RunCommand(std::uint8_t code) {
  switch (code) {
    case CMD_AUTO: RunAuto(); break;
    case CMD_ERASE: RunErase(); break;
    case CMD_BURN: RunBurn(); break;
    case CMD_VERIFY: RunVerify(); break;
    case CMD_READ: RunRead(); break;
    case CMD_EMPTY_CHECK: RunEmptyCheck(); break;
    case CMD_DETECT_QUIET: DetectQuiet(); break;
    case CMD_DETECT: DetectReport(); break;
    case CMD_FIND: RunFind(); break;
    default: break;
  }
}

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
