#include "app/services/about.h"

#include "app/language/translation.h"
#include "app/window/app_images.h"
#include "app/window/dialog_template.h"
#include "app/services/service_commands.h"
#include "app/window/resource_ids.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/prompter.h"
#include "platform/ui/window_host.h"
#include "brevix_version.h"

namespace brevix::app {
namespace {

constexpr int kWidth = 500;  // the site's address fits in the sans face
constexpr int kHeight = 196;
constexpr int kLogoWidth = 201;
constexpr int kLogoHeight = 108;
constexpr int kTextLeft = 228;
constexpr int kTextWidth = kWidth - kTextLeft - 10;

ui::Control Make(int id, ui::ControlKind kind, const std::string& text, ui::Rect rect) {
  ui::Control c;
  c.id = id;
  c.kind = kind;
  c.text = text;
  c.rect = rect;
  return c;
}

ui::Control Link(int id, const std::string& text, const std::string& target, int top) {
  ui::Control c = Make(id, ui::ControlKind::Hyperlink, text, {kTextLeft, top, kTextWidth, 22});
  c.linkTarget = target;
  return c;
}

}  // namespace

std::string AboutVersionText() { return Format(Tr("version %s"), kVersion); }

std::vector<ui::Control> AboutBoxControls(const AboutSettings& settings) {
  std::vector<ui::Control> controls;
  ui::Control logo = Make(IDC_ABOUT_LOGO, ui::ControlKind::IconButton, "", {10, 12, kLogoWidth, kLogoHeight});
  logo.enabled = false;
  logo.look.picture = IDB_LOGO;
  logo.look.drawBorder = false;
  controls.push_back(logo);
  controls.push_back(Link(IDC_ABOUT_WEB, settings.webAddress, settings.webAddress, 36));
  controls.push_back(Link(IDC_ABOUT_MAIL, Tr(kContactUsText), MailLink(settings.email), 72));
  controls.push_back(Make(IDC_ABOUT_VERSION, ui::ControlKind::StaticText, AboutVersionText(), {kTextLeft, 104, kTextWidth, 20}));
  controls.push_back(Make(IDC_ABOUT_NOTICE, ui::ControlKind::StaticText, settings.notice, {10, 132, kWidth - 20, 20}));
  ui::Control ok = Make(ui::IDOK, ui::ControlKind::Button, Tr("OK"), {kWidth - 90, kHeight - 36, 80, 26});
  ok.defaultButton = true;
  controls.push_back(ok);
  return controls;
}

CAboutDlg::CAboutDlg(AboutSettings settings) : m_settings(std::move(settings)) {}

CAboutDlg::~CAboutDlg() {
  if (m_hWnd != nullptr) platform::destroyWindow(m_hWnd);
}

void CAboutDlg::Create() {
  if (m_hWnd != nullptr) return;
  RegisterAppImages();
  m_hWnd = platform::createWindow(
      [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam, platform::LPARAM) {
        return WindowProc(message, wParam);
      });
  m_model.setOwner(m_hWnd);
  ui::BatchUpdate batch(m_model);
  m_model.setCaption(m_settings.maker);
  m_model.setClientSize(kWidth, kHeight);
  m_model.setFont(ui::Font{kDialogFontFace, kDialogFontPoints});
  m_model.setMinimizeBox(false);
  for (const ui::Control& control : AboutBoxControls(m_settings)) m_model.addControl(control);
  m_model.setFocus(ui::IDOK);
}

int CAboutDlg::DoModal() {
  Create();
  const int code = ui::windowHost().runModal(m_model);
  if (!m_ended) {
    m_ended = true;
    m_endCode = code;
  }
  return m_endCode;
}

platform::LRESULT CAboutDlg::WindowProc(std::uint32_t message, platform::WPARAM wParam) {
  switch (message) {
    case ui::UI_COMMAND: OnCommand(static_cast<int>(wParam)); break;
    case ui::UI_CLOSE: EndDialog(ui::IDCANCEL); break;
    default: break;
  }
  return 0;
}

void CAboutDlg::OnCommand(int id) {
  switch (id) {
    case ui::IDOK:
    case ui::IDCANCEL: EndDialog(id); break;
    case IDC_ABOUT_WEB:
    case IDC_ABOUT_MAIL: FollowLink(id); break;
    default: break;
  }
}

void CAboutDlg::FollowLink(int id) {
  const std::optional<ui::Control> link = m_model.control(id);
  if (!link || link->linkTarget.empty()) return;
  if (ui::prompter().shellOpen(link->linkTarget)) return;
  ui::MessageBoxRequest box;
  box.owner = m_hWnd;
  box.text = Format(Tr("Unable to open %s   "), link->linkTarget.c_str());
  box.caption = Tr("Warning");
  box.style = ui::MB_OK | ui::MB_ICONEXCLAMATION;
  ui::prompter().messageBox(box);
}

void CAboutDlg::EndDialog(int code) {
  if (m_ended) return;
  m_ended = true;
  m_endCode = code;
  ui::windowHost().endModal(m_model, code);
}

void ServiceCommands::ShowAbout() {
  CAboutDlg box(LoadAboutSettings(m_workDir + kAboutSettingsFileName));
  box.DoModal();
}

}  // namespace brevix::app
