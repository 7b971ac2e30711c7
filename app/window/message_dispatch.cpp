// Message dispatch of the main window: the messages its view posts, and the
// commands of its buttons and menu.
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "platform/ui/input_messages.h"

namespace brevix::app {

platform::LRESULT CProgrammerDlg::WindowProc(std::uint32_t message, platform::WPARAM wParam,
                                             platform::LPARAM lParam) {
  switch (message) {
    case platform::WM_DEVICECHANGE:
      OnDeviceChange(static_cast<unsigned>(wParam));
      return 1;
    case ui::UI_KEY_DOWN:
      return OnKeyDown(static_cast<unsigned>(wParam), static_cast<unsigned>(lParam & 0xFF),
                       (lParam & ui::KEY_REPEAT_BIT) != 0)
                 ? 1
                 : 0;
    case ui::UI_COMMAND:
      OnCommand(static_cast<int>(wParam));
      return 0;
    case ui::UI_SELECTION_CHANGE:
      OnSelectionChange(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case ui::UI_CLOSE:
      OnCloseRequest(false);
      return 0;
    case ui::UI_SYS_COMMAND:
      OnSysCommand(static_cast<int>(wParam));
      return 0;
    case ui::UI_SCROLL:
    case ui::UI_WHEEL:
    case ui::UI_CELL_CLICK:
    case ui::UI_EDIT_CHANGE:
    case ui::UI_SIZE:  // the controls have followed the size: the grid shows what fits
      m_hexView.OnInput(message, wParam, lParam);
      return 0;
    case ui::UI_DROP_FILES:
      if (static_cast<int>(wParam) == IDC_HEX_GRID) {
        m_files.OnDropFiles(ui::dropFromParam(lParam));
      } else {
        ui::releaseDrop(ui::dropFromParam(lParam));
      }
      return 0;
    default:
      return 0;
  }
}

void CProgrammerDlg::OnCommand(int id) {
  switch (id) {
    case IDC_AUTO: StartCommand(CMD_AUTO); break;
    case ID_WRITE_CHANGES: StartCommand(CMD_WRITE_CHANGES); break;
    case IDC_ERASE: StartCommand(CMD_ERASE); break;
    case IDC_BURN: StartCommand(CMD_BURN); break;
    case IDC_VERIFY: StartCommand(CMD_VERIFY); break;
    case IDC_READ:
      // A read replaces the image shown: unsaved work is asked about first,
      // unless the read would be refused anyway.
      if (!m_worker || !m_worker->IsIdle() || m_files.ChangesMayBeDropped()) StartCommand(CMD_READ);
      break;
    case IDC_EMPTY_CHECK: StartCommand(CMD_EMPTY_CHECK); break;
    case IDC_DETECT: StartCommand(CMD_DETECT); break;
    case ID_EXIT: OnCloseRequest(true); break;
    case IDC_OPEN:
      // A menu click queued before a command greyed Open does not slip through.
      if (m_model.isEnabled(IDC_OPEN)) m_files.OnOpenCommand();
      break;
    case IDC_SAVE: m_files.SaveImage(); break;
    case ID_SAVE_AS: m_files.SaveImageAs(); break;
    case IDC_EDIT_MODE: m_hexView.OnEditModeSwitch(false); break;
    case ID_EDIT_MODE: m_hexView.OnEditModeSwitch(true); break;
    case IDC_MODLOG: m_files.ViewLog(); break;
    case ID_ADDRESS_LOCATION: m_tools.OnAddressLocation(); break;
    case ID_LOOK_DATA: m_tools.OnLookData(); break;
    case ID_FIND_DATA: m_tools.OnFindData(); break;
    case ID_FILL_FILE: m_tools.OnFillFile(); break;
    case ID_SERIAL_NUMBER: m_services.ShowSerialNumber(); break;
    case ID_CHIP_PROTECTION: OnChipProtection(); break;
    case ID_NOTIFY_SOUND: m_services.ToggleNotifySound(); break;
    case ID_LANGUAGE_ORIGINAL:
    case ID_LANGUAGE_ENGLISH: m_services.OnLanguage(id); break;
    case ID_NOTEBOOK: m_services.OpenHelp(); break;
    case ID_ABOUT: m_services.ShowAbout(); break;
    default:
      if (id >= ID_SPI_CLOCK_FIRST && id <= ID_SPI_CLOCK_LAST) m_services.OnSpiClock(id);
      break;  // IDCANCEL among them: Esc never closes the window
  }
}

// Unsaved work is asked about only when the window would really close.
void CProgrammerDlg::OnCloseRequest(bool exitCommand) {
  if (AnyTransferRunning() || !m_files.ChangesMayBeDropped()) return;
  if (exitCommand) {
    OnExit();
  } else {
    OnClose();
  }
}

void CProgrammerDlg::OnSysCommand(int id) {
  if (id == IDM_ABOUTBOX) m_services.ShowAbout();
}

void CProgrammerDlg::OnSelectionChange(int id, int) {
  if (id == IDC_CHIP_TYPE) m_chips.PickChipType(m_model.currentItem(IDC_CHIP_TYPE));
}

}  // namespace brevix::app
