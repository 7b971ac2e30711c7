#include "app/tools/protection_dialog.h"

#include "app/chip/chip_host.h"
#include "app/chip/chip_protection.h"
#include "app/chip/worker.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr const char* kCommandRuns = N_("a chip command runs: try again when it is done");
constexpr const char* kNoChip = N_("no chip answers: check the programmer and the chip in its socket");
constexpr const char* kNotSupported = N_("the device library cannot read the status registers");

}  // namespace

CProtectionDlg::CProtectionDlg(const ChipLink& windowLink, OperationWorker* worker, StatusLine status)
    : CToolDialog(N_("Chip protection"), 560, 250), m_worker(worker), m_status(std::move(status)) {
  m_link.BindLike(windowLink);
}

std::vector<ui::Control> CProtectionDlg::Controls() const {
  using namespace tool_controls;
  return {
      Label(N_("chip:"), {10, 14, 90, 20}),
      Value(IDC_PROTECT_CHIP, "", {106, 12, 444, 24}),
      Label(N_("status:"), {10, 44, 90, 20}),
      Value(IDC_PROTECT_SR1, "", {106, 42, 444, 24}),
      Value(IDC_PROTECT_SR1 + 1, "", {106, 70, 444, 24}),
      Value(IDC_PROTECT_SR1 + 2, "", {106, 98, 444, 24}),
      Label(N_("protects:"), {10, 130, 90, 20}),
      Value(IDC_PROTECT_RANGE, "", {106, 128, 444, 24}),
      Value(IDC_PROTECT_RESULT, "", {106, 160, 444, 24}),
      Button(IDC_PROTECT_CLEAR, N_("clear protection"), {150, 206, 150, 30}, true),
      Button(ui::IDCANCEL, N_("Close"), {330, 206, 100, 30}, false),
  };
}

int CProtectionDlg::Run() {
  Create();
  Refresh();
  return DoModal();
}

bool CProtectionDlg::CommandRuns() const { return m_worker != nullptr && !m_worker->IsIdle(); }

bool CProtectionDlg::Refresh() {
  ui::WindowModel& model = Model();
  ui::BatchUpdate batch(model);
  for (int r = 0; r < kMaxStatusRegisters; ++r) model.setText(IDC_PROTECT_SR1 + r, "");
  model.setText(IDC_PROTECT_RANGE, "");
  model.setEnabled(IDC_PROTECT_CLEAR, false);
  if (!ProtectionSupported(m_link)) {
    ShowResult(Tr(kNotSupported));
    return false;
  }
  if (CommandRuns()) {
    ShowResult(Tr(kCommandRuns));
    return false;
  }
  SilentChipHost quiet;
  const LinkState state = m_link.Connect(quiet);
  const std::optional<ProtectionReport> report =
      state == LinkState::Chip ? ReadProtection(m_link) : std::nullopt;
  const std::string name = ChipNameText(m_link.Identity());
  m_link.Close();
  model.setText(IDC_PROTECT_CHIP, name);
  if (!report) {
    ShowResult(Tr(kNoChip));
    return false;
  }
  for (int r = 0; r < report->registers; ++r) model.setText(IDC_PROTECT_SR1 + r, StatusRegisterText(*report, r));
  model.setText(IDC_PROTECT_RANGE, ProtectionWords(report->begin, report->end, report->chipSize));
  model.setEnabled(IDC_PROTECT_CLEAR, report->AnyProtected());
  return true;
}

// A chip that keeps its protection (its WP# pin holds the status register)
// says so with the library's reason; what it protects is shown again.
void CProtectionDlg::OnOk() {
  if (CommandRuns()) {
    ShowResult(Tr(kCommandRuns));
    return;
  }
  SilentChipHost quiet;
  bool cleared = false;
  std::string reason;
  if (m_link.Connect(quiet) == LinkState::Chip) {
    const DeviceResult clear = ClearChipProtection(m_link);
    cleared = clear.ok();
    reason = clear.failure.text;
  }
  m_link.Close();
  const bool shown = Refresh();
  if (cleared) {
    ShowResult(Tr("protection cleared"));
    m_status(Tr("chip protection cleared..."), false);
  } else if (shown) {
    ShowResult(reason.empty() ? std::string(Tr("the chip kept its protection"))
                              : Format(Tr("the chip kept its protection: %s"), reason.c_str()));
    m_status(Tr("chip protection not cleared..."), true);
  }
}

void CProtectionDlg::ShowResult(const std::string& text) { Model().setText(IDC_PROTECT_RESULT, text); }

}  // namespace brevix::app
