// The data tools of the "AddrOp" menu and the data search the worker runs.
#include "app/hexview/hex_view.h"
#include "app/image/file_buffer.h"
#include "app/tools/data_look.h"
#include "app/tools/data_tools.h"
#include "app/tools/fill_dialog.h"
#include "app/tools/find_dialog.h"
#include "app/tools/find_pattern.h"
#include "app/tools/find_search.h"
#include "platform/ui/prompter.h"

namespace brevix::app {

DataTools::DataTools(DataToolsHost& host, ImageFiles& image, CHexView& view)
    : m_host(host), m_image(image), m_view(view) {}

void DataTools::OnAddressLocation() { m_addressWindows.Open(m_view); }

void DataTools::OnLookData() {
  CDataLookDlg look(m_host, m_image, m_view, m_host.Worker());
  look.DoModal();
}

void DataTools::OnFindData() {
  CFindDlg find(m_find, m_host.Worker());
  find.DoModal();
}

void DataTools::OnFillFile() {
  CFillDlg fill(m_host, m_image, m_view);
  fill.DoModal();
}

// Each hit is shown and marked, then the search waits in the command slot
// until the Find dialog asks for the next hit or ends it.
void DataTools::RunFind() {
  const std::optional<std::string> pattern = m_find.Begin();
  OperationWorker* const running = m_host.Worker();
  if (!pattern || running == nullptr) return;
  OperationWorker& worker = *running;
  const std::vector<std::uint8_t> bytes = PatternBytes(*pattern);
  ImageSearch search([this](std::uint64_t offset, void* buffer,
                            std::size_t length) { return m_image.ReadWorking(offset, buffer, length); },
                     m_image.WorkingLength(), bytes);
  if (!search.HasBuffer()) {
    m_find.End();
    m_host.ShowMessage(Tr("no enough ram！  "), Tr("Warning"), ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  const auto stop = [&] { return m_find.StopWanted(worker); };
  while (const std::optional<std::uint64_t> hit = search.Next(stop)) {
    m_view.GoToAddress(*hit);
    m_view.RefreshView();
    m_view.MarkFound(static_cast<int>(bytes.size()));
    if (!m_find.EnterHit(worker) || !m_find.WaitAtHit(worker)) {
      m_find.End();
      return;
    }
  }
  const bool stopped = search.Stopped() || m_find.StopWanted(worker);
  m_find.End();
  if (stopped) return;
  m_host.ShowMessage(Tr("finished！\r\nnot found...      "), Tr("Warning"), ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace brevix::app
