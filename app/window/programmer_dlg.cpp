// Window creation, set-up and message dispatch of the main window.
#include "app/window/programmer_dlg.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "app/window/app_images.h"
#include "app/chip/chip_types.h"
#include "app/chip/device_events.h"
#include "app/window/dialog_template.h"
#include "app/window/resource_ids.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/prompter.h"
#include "platform/ui/window_host.h"

namespace brevix::app {
namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
  return buffer.data();
}

std::string Join(const std::vector<std::string>& names, const char* separator) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += separator;
    joined += name;
  }
  return joined;
}

}  // namespace

CProgrammerDlg::CProgrammerDlg(StartupProducts& products) : m_products(products) {}

CProgrammerDlg::~CProgrammerDlg() {
  // A modal run can return without a close request (the host went away);
  // the worker and the start-up products are released all the same.
  Shutdown();
  if (m_hWnd != nullptr) platform::destroyWindow(m_hWnd);
}

bool CProgrammerDlg::Create() {
  if (m_created) return !m_ended;
  m_created = true;
  m_hWnd = platform::createWindow(
      [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
      });
  m_model.setOwner(m_hWnd);
  OnInitDialog();
  if (m_ended) return false;
  m_deviceChanges = std::make_unique<DeviceChangeSubscription>(m_hWnd);
  return true;
}

int CProgrammerDlg::DoModal() {
  if (!Create()) return m_endCode;
  const int code = ui::windowHost().runModal(m_model);
  if (!m_ended) {
    m_ended = true;
    m_endCode = code;
  }
  return m_endCode;
}

void CProgrammerDlg::EndDialog(int code) {
  m_ended = true;
  m_endCode = code;
  ui::windowHost().endModal(m_model, code);
}

// The set-up order matters: the worker starts last, when every field it
// reads is in place, and its first command is the quiet detection.
void CProgrammerDlg::OnInitDialog() {
  AddControlsAndMenu();
  AddSystemMenuItem();
  m_model.setIcon(IDR_MAINFRAME);
  ResetCellMarks();
  SetUpWorkPaths();
  SetUpHexGrid();
  DecorateButtons();
  SetUpProgressBar();
  SetUpLogPath();
  SetUpScrollBar();
  SetUpChipTypeList();
  SetMenuBitmaps();
  LoadPreferences();
  if (!BindDevice()) return;
  StartWorker();
}

void CProgrammerDlg::AddControlsAndMenu() {
  RegisterAppImages();
  ui::BatchUpdate batch(m_model);
  m_model.setCaption(kMainWindowCaption);
  m_model.setClientSize(kMainWindowWidth, kMainWindowHeight);
  m_model.setFont(ui::Font{kDialogFontFace, kDialogFontPoints});
  for (const ui::Control& control : MainWindowControls()) m_model.addControl(control);
  m_model.setText(IDC_PATH, m_files.PathText());
  m_model.setText(IDC_FILE_SIZE, m_files.SizeTextShown());
  m_model.setText(IDC_CELL_EDITOR, m_editorText);
  m_model.setMenu(MainMenu());
  m_progress.Attach(m_model, IDC_PROGRESS);
}

void CProgrammerDlg::AddSystemMenuItem() {
  const std::string about = kAboutMenuText;
  if (about.empty()) return;
  ui::Menu menu = m_model.menu();
  ui::MenuItem separator;
  separator.separator = true;
  ui::MenuItem item;
  item.id = IDM_ABOUTBOX;
  item.text = about;
  menu.systemItems.push_back(separator);
  menu.systemItems.push_back(item);
  m_model.setMenu(menu);
}

void CProgrammerDlg::SetUpWorkPaths() {
  m_workDir = CurrentDirectory() + "/";
  m_chipImagePath = m_workDir + "z_orn0.dll";
  m_workingCopyPath = m_workDir + "z_orn1.dll";
  m_image.SetWorkPaths(m_workDir);
}

void CProgrammerDlg::DecorateButtons() {
  ui::BatchUpdate batch(m_model);
  m_commandButtons.clear();
  m_commandButtons.reserve(SoundingButtons().size());
  for (int id : SoundingButtons()) {
    CShadedButton& button = m_commandButtons.emplace_back();
    button.Attach(m_model, id);
    button.BuildShade(SHADE_NOISE, 8, 5, 0, ui::rgb(0, 0, 0));
  }
  m_editModeButton.Attach(m_model, IDC_EDIT_MODE);
  auto decorated = [this](int id) -> CIconButton* {
    if (id == m_editModeButton.Id()) return &m_editModeButton;
    for (CShadedButton& button : m_commandButtons) {
      if (button.Id() == id) return &button;
    }
    return nullptr;
  };
  for (const ButtonDecoration& decoration : ButtonDecorations()) {
    if (CIconButton* button = decorated(decoration.id)) {
      button->AssignIcons(decoration.icon);
      button->SetIconPlacement(0);
      button->SetButtonTip(decoration.tooltip);
    }
  }
  SetButtonSounds(true);
  m_model.setChecked(IDC_EDIT_MODE, false);
  m_model.updateControl(IDC_PICTURE, [](ui::Control& c) {
    c.look.picture = IDB_PICTURE;
    c.look.pictureTransparent = ui::rgb(236, 233, 216);
  });
}

void CProgrammerDlg::SetUpProgressBar() {
  m_progress.SetRange(0, 100);
  m_progress.SetStep(100);
  m_progress.SetPos(0);
  m_progress.SetTextColor(ui::rgb(0, 0, 0));
  m_progress.SetBarColor(ui::rgb(0, 255, 0));
  m_progress.Show(false);
}

void CProgrammerDlg::SetUpChipTypeList() {
  m_model.setItems(IDC_CHIP_TYPE, ChipTypeList());
  m_model.setCurrentItem(IDC_CHIP_TYPE, kDefaultChipType);
  ShowChipCapacity();
}

void CProgrammerDlg::SetMenuBitmaps() {
  for (const MenuBitmap& bitmap : MenuBitmaps()) {
    m_model.setMenuItemBitmaps(bitmap.command, bitmap.unchecked, bitmap.checked);
  }
}

// A library without one of the eleven functions cannot drive the
// programmer: say which ones are missing and end before the worker starts.
bool CProgrammerDlg::BindDevice() {
  const SymbolLookup none = [](const char*) -> void* { return nullptr; };
  const std::vector<std::string> missing =
      BindDeviceFunctions(m_products.deviceSymbols ? m_products.deviceSymbols : none, m_device);
  if (missing.empty()) return true;
  const std::string library = m_products.deviceLibraryName.empty() ? "ostrave" : m_products.deviceLibraryName;
  ui::MessageBoxRequest box;
  box.text = library + " 缺少函数：" + Join(missing, ", ") + "   ";
  box.caption = "错误";
  box.style = ui::MB_OK | ui::MB_ICONSTOP;
  ui::prompter().messageBox(box);
  Shutdown();
  EndDialog(-1);
  return false;
}

void CProgrammerDlg::StartWorker() {
  m_worker = std::make_unique<OperationWorker>([this](std::uint8_t code) { RunCommand(code); });
  m_worker->Start(CMD_DETECT_QUIET);
}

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

platform::LRESULT CProgrammerDlg::WindowProc(std::uint32_t message, platform::WPARAM wParam,
                                             platform::LPARAM lParam) {
  switch (message) {
    case platform::WM_DEVICECHANGE:
      OnDeviceChange(static_cast<unsigned>(wParam));
      return 1;
    case ui::UI_KEY_DOWN:
      return OnKeyDown(static_cast<unsigned>(wParam), static_cast<unsigned>(lParam & 0xFF)) ? 1 : 0;
    case ui::UI_COMMAND:
      OnCommand(static_cast<int>(wParam));
      return 0;
    case ui::UI_SELECTION_CHANGE:
      OnSelectionChange(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case ui::UI_CLOSE:
      OnClose();
      return 0;
    case ui::UI_SYS_COMMAND:
      OnSysCommand(static_cast<int>(wParam));
      return 0;
    case ui::UI_SCROLL:
    case ui::UI_WHEEL:
    case ui::UI_CELL_CLICK:
    case ui::UI_EDIT_CHANGE:
      OnHexViewInput(message, wParam, lParam);
      return 0;
    case ui::UI_DROP_FILES:
      if (static_cast<int>(wParam) == IDC_HEX_GRID) {
        OnDropFiles(ui::dropFromParam(lParam));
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
    case IDC_ERASE: StartCommand(CMD_ERASE); break;
    case IDC_BURN:
      if (m_burning == 0) StartCommand(CMD_BURN);
      break;
    case IDC_VERIFY:
      // A verify waiting in its difference box is not queued again behind itself.
      if (m_verifying == 0) StartCommand(CMD_VERIFY);
      break;
    case IDC_READ: StartCommand(CMD_READ); break;
    case IDC_EMPTY_CHECK: StartCommand(CMD_EMPTY_CHECK); break;
    case IDC_DETECT: StartCommand(CMD_DETECT); break;
    case ID_EXIT: OnExit(); break;
    case IDC_OPEN: OnOpenFile(); break;
    case IDC_SAVE: OnSaveFile(); break;
    case ID_SAVE_AS: OnSaveFileAs(); break;
    case IDC_EDIT_MODE: OnEditModeSwitch(false); break;
    case ID_EDIT_MODE: OnEditModeSwitch(true); break;
    case IDC_MODLOG: OnShowModificationLog(); break;
    case ID_ADDRESS_LOCATION: OnAddressLocation(); break;
    case ID_LOOK_DATA: OnLookData(); break;
    case ID_FIND_DATA: OnFindData(); break;
    case ID_FILL_FILE: OnFillFile(); break;
    case ID_SERIAL_NUMBER: ShowSerialNumber(); break;
    case ID_NOTIFY_SOUND: ToggleNotifySound(); break;
    case ID_NOTEBOOK: OpenHelp(); break;
    case ID_ABOUT: ShowAbout(); break;
    default: break;  // IDCANCEL among them: Esc never closes the window
  }
}

void CProgrammerDlg::OnSysCommand(int id) {
  if (id == IDM_ABOUTBOX) ShowAbout();
}

void CProgrammerDlg::OnSelectionChange(int id, int) {
  if (id == IDC_CHIP_TYPE) ShowChipCapacity();
}

}  // namespace brevix::app
