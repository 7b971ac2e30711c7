// Keys the main window handles before any control sees them.
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"

namespace brevix::app {
namespace {

struct HotKey {
  unsigned key;
  bool control;
  int button;
};

constexpr HotKey kHotKeys[] = {
    {.key = ui::KEY_F9, .control = false, .button = IDC_AUTO},
    {.key = ui::KEY_F2, .control = false, .button = ID_WRITE_CHANGES},  // a menu item alone
    {.key = ui::KEY_F4, .control = false, .button = IDC_ERASE},
    {.key = ui::KEY_F6, .control = false, .button = IDC_BURN},
    {.key = ui::KEY_F8, .control = false, .button = IDC_VERIFY},
    {.key = ui::KEY_F7, .control = false, .button = IDC_READ},
    {.key = ui::KEY_F3, .control = false, .button = IDC_EMPTY_CHECK},
    {.key = ui::KEY_F5, .control = false, .button = IDC_DETECT},
    {.key = ui::keyLetter('O'), .control = true, .button = IDC_OPEN},
    {.key = ui::keyLetter('S'), .control = true, .button = IDC_SAVE},
};

}  // namespace

bool CProgrammerDlg::OnKeyDown(unsigned key, unsigned modifiers, bool repeat) {
  // Alt combinations are system keys (Alt+F4 closes the window).
  if ((modifiers & ui::MOD_ALT) != 0) return false;
  if (key == ui::KEY_ESCAPE) return true;
  if (key == ui::KEY_ENTER) {
    if (m_model.focus() != 0) m_hexView.CommitEdit();
    return true;
  }
  const bool control = (modifiers & ui::MOD_CONTROL) != 0;
  for (const HotKey& hot : kHotKeys) {
    if (hot.key != key || (hot.control && !control)) continue;
    // A held key starts one command, not one for every repeat.
    if (!repeat) ClickIfEnabled(hot.button);
    return true;
  }
  return m_hexView.OnTypedKey(key, modifiers) || m_hexView.OnNavigationKey(key, control);
}

// A disabled button's hot key does nothing, and the key is not passed on;
// a menu item without a button goes by the item.
void CProgrammerDlg::ClickIfEnabled(int id) {
  const bool enabled = m_model.hasControl(id) ? m_model.isEnabled(id) : m_model.isMenuItemChoosable(id);
  if (!enabled) return;
  platform::sendMessage(m_hWnd, ui::UI_COMMAND, static_cast<platform::WPARAM>(id), ui::COMMAND_FROM_CONTROL);
}

}  // namespace brevix::app
