// The About box (dialog 100): the maker's name as the caption, a legal
// notice, the product logo, the maker's web address and a "Contact Us"
// e-mail link, the program's version, and "OK". A click on a link asks the shell to open it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/language/translation.h"
#include "app/services/about_settings.h"
#include "platform/message_queue.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

enum : int {
  IDD_ABOUTBOX = 100,
  IDC_ABOUT_LOGO = 1053,
  IDC_ABOUT_WEB = 1054,
  IDC_ABOUT_MAIL = 1055,
  IDC_ABOUT_NOTICE = 1056,
  IDC_ABOUT_VERSION = 1058,
};

inline constexpr const char* kContactUsText = N_("Contact Us");

// Every control of the box, filled from `settings`.
std::vector<ui::Control> AboutBoxControls(const AboutSettings& settings);
// "version 1.1.16": the program's version, shown in the box.
std::string AboutVersionText();

class CAboutDlg {
 public:
  explicit CAboutDlg(AboutSettings settings);
  ~CAboutDlg();
  CAboutDlg(const CAboutDlg&) = delete;
  CAboutDlg& operator=(const CAboutDlg&) = delete;

  // Makes the box's window on the calling thread and fills its model.
  void Create();
  // Create, then shows the box modally until it ends; the end code.
  int DoModal();

  ui::WindowModel& Model() { return m_model; }
  platform::WindowHandle Handle() const { return m_hWnd; }

 private:
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam);
  void OnCommand(int id);
  void FollowLink(int id);
  void EndDialog(int code);

  AboutSettings m_settings;
  ui::WindowModel m_model;
  platform::WindowHandle m_hWnd = nullptr;
  bool m_ended = false;
  int m_endCode = 0;
};

}  // namespace brevix::app
