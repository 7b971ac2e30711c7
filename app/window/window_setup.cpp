// The main window's set-up: controls, menu, buttons, progress bar, chip
// type list, the device functions and, last, the worker.
#include "app/window/programmer_dlg.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "app/window/app_images.h"
#include "app/chip/chip_types.h"
#include "app/language/translation.h"
#include "app/window/dialog_template.h"
#include "app/window/resource_ids.h"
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

// The set-up order matters: the worker starts last, when every field it
// reads is in place, and its first command is the quiet detection.
void CProgrammerDlg::OnInitDialog() {
  AddControlsAndMenu();
  AddSystemMenuItem();
  m_model.setIcon(IDR_MAINFRAME);
  m_hexView.ResetCellMarks();
  SetUpWorkPaths();
  m_hexView.SetUpHexGrid();
  m_fileWindow.AttachHexView(&m_hexView);
  DecorateButtons();
  SetUpProgressBar();
  m_log.SetUp(m_workDir);
  m_hexView.SetUpScrollBar();
  SetUpChipTypeList();
  SetMenuBitmaps();
  m_services.LoadPreferences();
  m_services.LoadClockSetting();
  m_services.ShowLanguage();
  if (!BindDevice()) return;
  StartWorker();
}

void CProgrammerDlg::AddControlsAndMenu() {
  RegisterAppImages();
  ui::BatchUpdate batch(m_model);
  m_model.setCaption(Tr(kMainWindowCaption));
  m_model.setClientSize(kMainWindowWidth, kMainWindowHeight);
  m_model.setFont(ui::Font{kDialogFontFace, kDialogFontPoints});
  for (const ui::Control& control : MainWindowControls()) m_model.addControl(control);
  // The user may make it larger, never smaller than it opens.
  m_model.setResizable(true);
  m_model.setText(IDC_PATH, m_files.PathText());
  m_model.setText(IDC_FILE_SIZE, m_files.SizeTextShown());
  m_model.setText(IDC_CELL_EDITOR, m_editorText);
  m_model.setMenu(MainMenu());
  m_progress.Attach(m_model, IDC_PROGRESS);
}

void CProgrammerDlg::AddSystemMenuItem() {
  const std::string about = Tr(kAboutMenuText);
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
  m_image.SetWorkPaths(m_workDir);
  m_services.SetWorkDir(m_workDir);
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
      button->SetButtonTip(Tr(decoration.tooltip));
    }
  }
  SetButtonSounds(true);
  m_model.setChecked(IDC_EDIT_MODE, false);
  m_model.updateControl(IDC_PICTURE, [](ui::Control& c) {
    c.look.picture = IDB_PICTURE;
    c.look.pictureTransparent = ui::rgb(236, 233, 216);
  });
}

void CProgrammerDlg::SetButtonSounds(bool on) {
  const std::optional<std::string> sound = on ? std::optional(m_buttonSound) : std::nullopt;
  ui::BatchUpdate batch(m_model);
  for (CShadedButton& button : m_commandButtons) {
    button.SetButtonSound(sound, std::nullopt, BTNST_SOUND_CLICK);
    button.SetButtonSound(sound, std::nullopt, BTNST_SOUND_HOVER);
  }
  m_editModeButton.SetButtonSound(sound, std::nullopt, BTNST_SOUND_CLICK);
}

void CProgrammerDlg::SetUpProgressBar() {
  m_progress.SetRange(0, 100);
  m_progress.SetStep(100);
  m_progress.SetPos(0);
  m_progress.SetTextColor(ui::rgb(0, 0, 0));
  m_progress.SetBarColor(ui::rgb(0, 255, 0));
  m_progress.Show(false);
}

// The link starts at the default type's size: the list shows its entry.
void CProgrammerDlg::SetUpChipTypeList() {
  m_model.setItems(IDC_CHIP_TYPE, ChipTypeList());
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
  const std::vector<std::string> missing = m_chip.Bind(m_products.deviceSymbols ? m_products.deviceSymbols : none);
  if (missing.empty()) return true;
  const std::string library = m_products.deviceLibraryName.empty() ? "ostrave" : m_products.deviceLibraryName;
  ui::MessageBoxRequest box;
  box.text = Format(Tr("%s 缺少函数：%s   "), library.c_str(), Join(missing, ", ").c_str());
  box.caption = Tr(kErrorCaption);
  box.style = ui::MB_OK | ui::MB_ICONSTOP;
  ui::prompter().messageBox(box);
  Shutdown();
  EndDialog(-1);
  return false;
}

void CProgrammerDlg::StartWorker() {
  m_worker = std::make_unique<OperationWorker>([this](std::uint8_t code) { return RunCommand(code); },
                                               [this](bool busy) { LockImageForCommand(busy); });
  m_worker->Start(CMD_DETECT_QUIET);
}

}  // namespace brevix::app
