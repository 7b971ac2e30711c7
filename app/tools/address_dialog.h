// Address location (template 196): moves the hex view to an address. It
// stays open beside the main window, and every use of the menu opens
// another one.
#pragma once

#include <memory>
#include <vector>

#include "app/tools/tool_dialog.h"

namespace brevix::app {

class CHexView;

enum : int {
  IDD_ADDRESS_LOCATION = 196,
  IDC_LOCATE_OK = 1064,
  IDC_LOCATE_ADDRESS = 1065,
};

class CAddressDlg final : public CToolDialog {
 public:
  explicit CAddressDlg(CHexView& view);

 protected:
  std::vector<ui::Control> Controls() const override;
  std::vector<CheckedField> CheckedFields() const override;
  int OkId() const override { return IDC_LOCATE_OK; }
  void OnOk() override;

 private:
  CHexView& m_view;
};

// The open Address location windows; each lives until its Cancel.
class AddressWindows {
 public:
  // Opens one more, shown beside the main window; it handles its input on
  // the calling thread.
  CAddressDlg& Open(CHexView& view);

 private:
  void ForgetClosed();

  std::vector<std::unique_ptr<CAddressDlg>> m_windows;
};

}  // namespace brevix::app
