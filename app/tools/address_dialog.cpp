#include "app/tools/address_dialog.h"

#include <algorithm>

#include "app/hexview/hex_view.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

CAddressDlg::CAddressDlg(CHexView& view) : CToolDialog(N_("Address location"), 290, 96), m_view(view) {}

std::vector<ui::Control> CAddressDlg::Controls() const {
  using namespace tool_controls;
  return {
      Label(N_("Addr(16sys):"), {10, 17, 110, 20}),
      Edit(IDC_LOCATE_ADDRESS, {126, 14, 150, 24}, 8, true, ""),
      Button(IDC_LOCATE_OK, N_("OK"), {56, 56, 80, 26}, true),
      Button(ui::IDCANCEL, N_("Cancel"), {154, 56, 80, 26}, false),
  };
}

std::vector<CheckedField> CAddressDlg::CheckedFields() const {
  return {{IDC_LOCATE_ADDRESS, FieldChars::Hex, N_("请输入0~F之间的16进制字符！    ")}};
}

void CAddressDlg::OnOk() {
  const std::string address = Model().text(IDC_LOCATE_ADDRESS);
  if (address.empty()) {
    Warn(N_("请输入定位地址！   "));
    return;
  }
  m_view.GoToAddress(HexFieldValue(address));
}

// A window is freed only here, never from inside its own handler.
void AddressWindows::ForgetClosed() {
  std::erase_if(m_windows, [](const std::unique_ptr<CAddressDlg>& window) { return window->Closed(); });
}

CAddressDlg& AddressWindows::Open(CHexView& view) {
  ForgetClosed();
  CAddressDlg& window = *m_windows.emplace_back(std::make_unique<CAddressDlg>(view));
  window.ShowModeless();
  return window;
}

}  // namespace brevix::app
