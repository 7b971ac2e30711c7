// Moving the hex view's page: the scroll bar and the mouse wheel.
#include "app/hexview/hex_view.h"
#include "app/window/resource_ids.h"
#include "platform/ui/input_messages.h"

namespace brevix::app {
namespace {

// The 16-bit bar position is spread over all rows of a large image.
constexpr double kThumbFactor = 0.00003051850947599719;  // 1 / 32767

}  // namespace

bool CHexView::TransferRunning() const { return m_host.BurnRunning() || m_host.VerifyRunning(); }

// Rows the top row can move over without leaving a short last page.
std::uint64_t CHexView::ScrollableRows() const {
  const auto shown = static_cast<std::uint64_t>(m_shownRows);
  return m_rowCount > shown ? m_rowCount - shown : 0;
}

std::uint64_t CHexView::ShownBytes() const { return static_cast<std::uint64_t>(m_shownRows) * kRowBytes; }

bool CHexView::IsDataCell(int row, int col) const {
  return row >= 1 && row <= m_shownRows && col >= 1 && col <= kRowBytes;
}

void CHexView::OnScroll(int barId, unsigned code, int position) {
  Lock lock(m_mutex);
  if (barId != IDC_HEX_SCROLL) return;
  const auto shown = static_cast<std::uint64_t>(m_shownRows);
  if (TransferRunning() || !m_image.IsOpen() || m_rowCount <= shown) return;
  m_model.setFocus(IDC_HEX_SCROLL);
  switch (code) {
    case ui::SCROLL_THUMB_TRACK: {
      const std::uint64_t p = position < 0 ? 0 : static_cast<std::uint64_t>(position);
      std::uint64_t top = p;
      if (m_rowCount >= kProportionalRows) {
        top = static_cast<std::uint64_t>(static_cast<double>(p) * kThumbFactor * static_cast<double>(ScrollableRows()));
      }
      if (top + shown <= m_rowCount) m_topRow = top;
      break;
    }
    case ui::SCROLL_LINE_UP:
    case ui::SCROLL_PAGE_UP:  // a page is one row here
      if (m_topRow >= 1) --m_topRow;
      break;
    case ui::SCROLL_LINE_DOWN:
    case ui::SCROLL_PAGE_DOWN:
      if (m_topRow + shown < m_rowCount) ++m_topRow;
      break;
    default: return;
  }
  RefreshView();
}

// One row per notification, whatever the distance.
void CHexView::OnWheel(int distance) {
  Lock lock(m_mutex);
  const auto shown = static_cast<std::uint64_t>(m_shownRows);
  if (TransferRunning() || !m_image.IsOpen() || m_rowCount <= shown) return;
  const int focus = m_model.focus();
  const bool aimed = focus == IDC_HEX_GRID || focus == IDC_HEX_SCROLL || m_editActive;
  if (!aimed || m_image.WorkingLength() <= ShownBytes()) return;
  if (distance > 0 && m_topRow >= 1) {
    --m_topRow;
  } else if (distance < 0 && m_topRow + shown < m_rowCount) {
    ++m_topRow;
  }
  RefreshView();
}

}  // namespace brevix::app
