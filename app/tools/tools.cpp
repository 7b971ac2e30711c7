// The data tools of the "AddrOp" menu and the data search the worker runs.
#include "app/tools/address_dialog.h"
#include "app/tools/data_look.h"
#include "app/tools/fill_dialog.h"
#include "app/tools/find_dialog.h"
#include "app/tools/find_pattern.h"
#include "app/tools/find_search.h"
#include "app/window/programmer_dlg.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

void CProgrammerDlg::OnAddressLocation() { m_tools.addressWindows.Open(*this); }

void CProgrammerDlg::OnLookData() {
  CDataLookDlg look(*this, m_worker.get());
  look.DoModal();
}

void CProgrammerDlg::OnFindData() {
  CFindDlg find(m_tools.find, m_worker.get());
  find.DoModal();
}

void CProgrammerDlg::OnFillFile() {
  CFillDlg fill(*this);
  fill.DoModal();
}

// Each hit is shown and marked, then the search waits in the command slot
// until the Find dialog asks for the next hit or ends it.
void CProgrammerDlg::RunFind() {
  FindSession& session = m_tools.find;
  const std::optional<std::string> pattern = session.Begin();
  if (!pattern || !m_worker) return;
  OperationWorker& worker = *m_worker;
  const std::vector<std::uint8_t> bytes = PatternBytes(*pattern);
  ImageSearch search([this](std::uint64_t offset, void* buffer,
                            std::size_t length) { return m_image.ReadWorking(offset, buffer, length); },
                     m_image.WorkingLength(), bytes);
  if (!search.HasBuffer()) {
    session.End();
    ShowMessage("no enough ram！  ", "Warning", ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  const auto stop = [&] { return session.StopWanted(worker); };
  while (const std::optional<std::uint64_t> hit = search.Next(stop)) {
    GoToAddress(*hit);
    RefreshView();
    m_hexView.MarkFound(static_cast<int>(bytes.size()));
    if (!session.EnterHit(worker) || !session.WaitAtHit(worker)) {
      session.End();
      return;
    }
  }
  const bool stopped = search.Stopped() || session.StopWanted(worker);
  session.End();
  if (stopped) return;
  ShowMessage("finished！\r\nnot found...      ", "Warning", ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace brevix::app
