// Find data (template 218): the search text and its mode. OK starts the
// search on the operation worker, and each later OK shows the next hit or,
// with another pattern, starts over; the dialog steers the search only
// through the worker's command slot (FindSession).
#pragma once

#include "app/tools/find_session.h"
#include "app/tools/tool_dialog.h"

namespace brevix::app {

class OperationWorker;

enum : int {
  IDD_FIND_DATA = 218,
  IDC_FIND_HEX_MODE = 1079,
  IDC_FIND_CHAR_MODE = 1080,
  IDC_FIND_TEXT = 1081,
};

inline constexpr const char* kFindNextCaption = N_("下一个");

class CFindDlg final : public CToolDialog {
 public:
  // `worker` may be null (no worker runs): the presses then do nothing.
  CFindDlg(FindSession& session, OperationWorker* worker);

 protected:
  std::vector<ui::Control> Controls() const override;
  void OnOk() override;
  void OnCancel() override;

 private:
  std::optional<std::string> Pattern();

  FindSession& m_session;
  OperationWorker* m_worker;
};

}  // namespace brevix::app
