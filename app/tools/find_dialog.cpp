#include "app/tools/find_dialog.h"

#include "app/tools/find_pattern.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr const char* kOkCaption = N_("OK");

}  // namespace

CFindDlg::CFindDlg(FindSession& session, OperationWorker* worker)
    : CToolDialog(N_("Find data"), 340, 116), m_session(session), m_worker(worker) {}

std::vector<ui::Control> CFindDlg::Controls() const {
  using namespace tool_controls;
  // Each choice with its mark fits beside the other in the sans face at 12 points.
  ui::Control hexMode = Check(IDC_FIND_HEX_MODE, ui::ControlKind::RadioButton, N_("16system mode"), {12, 46, 158, 22});
  hexMode.checked = true;
  return {
      Label(N_("find data:"), {10, 17, 80, 20}),
      Edit(IDC_FIND_TEXT, {96, 14, 234, 24}, 0, false, ""),
      hexMode,
      Check(IDC_FIND_CHAR_MODE, ui::ControlKind::RadioButton, N_("character mode"), {174, 46, 160, 22}),
      Button(ui::IDOK, kOkCaption, {76, 80, 80, 26}, true),
      Button(ui::IDCANCEL, N_("Cancel"), {184, 80, 80, 26}, false),
  };
}

std::optional<std::string> CFindDlg::Pattern() {
  const std::string text = Model().text(IDC_FIND_TEXT);
  if (text.empty()) {
    Warn(N_("请输入要查找的数据！  "));
    return std::nullopt;
  }
  if (!Model().isChecked(IDC_FIND_HEX_MODE)) return PatternFromCharacters(text);
  std::optional<std::string> pattern = PatternFromHexText(text);
  if (!pattern) Warn(N_("输入的16进制数据格式错误！   "));
  return pattern;
}

void CFindDlg::OnOk() {
  const std::optional<std::string> pattern = Pattern();
  if (!pattern || m_worker == nullptr) return;
  // The button still shows its first caption until the first press.
  const bool firstPress = Model().text(ui::IDOK) == Tr(kOkCaption);
  if (firstPress) Model().setText(ui::IDOK, Tr(kFindNextCaption));
  m_session.Press(*m_worker, *pattern, firstPress);
}

void CFindDlg::OnCancel() {
  if (m_worker != nullptr) m_session.Close(*m_worker);
}

}  // namespace brevix::app
