// The main window's life: creation on the window thread, the modal run and
// its end.
#include "app/window/programmer_dlg.h"

#include <utility>

#include "app/window/device_events.h"
#include "app/window/resource_ids.h"
#include "platform/ui/prompter.h"
#include "platform/ui/window_host.h"

namespace brevix::app {
namespace {

constexpr std::uint32_t kStartOpenWaitMs = 30000;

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
  OpenStartFile();
  return true;
}

// The first detection runs as a chip command, under which Open is greyed:
// the file waits for it (its device calls are bounded), then goes the way
// of a dropped file, with the same refusals.
void CProgrammerDlg::OpenStartFile() {
  if (m_openAtStart.empty()) return;
  const std::string path = std::exchange(m_openAtStart, std::string());
  if (m_worker) m_worker->WaitIdle(kStartOpenWaitMs);
  if (!m_model.isEnabled(IDC_OPEN)) {
    ShowMessage(Tr(kNoOperation), Tr("Warning"), ui::MB_ICONINFORMATION);
    return;
  }
  OpenImage(path, true);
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

}  // namespace brevix::app
