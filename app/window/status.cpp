// The status line, message boxes and notify sounds of the main window.
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

void CProgrammerDlg::ShowStatus(const std::string& text, bool error, bool beep) {
  m_statusError = error;
  {
    ui::BatchUpdate batch(m_model);
    m_model.setText(IDC_STATUS, text);
    if (error) {
      m_model.setColors(IDC_STATUS, ui::rgb(255, 255, 255), ui::rgb(255, 0, 0));
    } else {
      m_model.setColors(IDC_STATUS, ui::rgb(0, 0, 0), ui::systemColor(ui::SystemColor::Light3D));
    }
  }
  if (beep) ui::prompter().beep(ui::MB_ICONEXCLAMATION);
}

// The menu item's check mark is itself the setting; no separate flag is consulted here.
void CProgrammerDlg::PlayNotifySound(const std::string& soundFile) {
  if (m_model.isMenuItemChecked(ID_NOTIFY_SOUND)) ui::prompter().playSound(soundFile);
}

// Returns the prompter's answer unchanged.
int CProgrammerDlg::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  ui::MessageBoxRequest box;
  box.owner = m_hWnd;
  box.text = text;
  box.caption = caption;
  box.style = style;
  return ui::prompter().messageBox(box);
}

}  // namespace brevix::app
