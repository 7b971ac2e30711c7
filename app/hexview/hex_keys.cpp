// Moving through the image with the keyboard, as a hex editor's users
// expect: the focus byte moves and the page scrolls only as far as needed
// to keep it in view. The scroll bar's own paging is left as it is.
#include <algorithm>

#include "app/hexview/hex_view.h"
#include "app/window/resource_ids.h"
#include "platform/ui/keys.h"

namespace brevix::app {
namespace {

constexpr ui::Selection kFirstChar{0, 1};

}  // namespace

std::optional<std::uint64_t> NavigationTarget(unsigned key, bool control, std::uint64_t current,
                                              std::uint64_t length, int pageRows) {
  if (length == 0) return std::nullopt;
  const std::uint64_t pageBytes = static_cast<std::uint64_t>(std::max(pageRows, 1)) * kRowBytes;
  const std::uint64_t last = length - 1;
  const std::uint64_t at = std::min(current, last);
  const std::uint64_t column = at % kRowBytes;
  const std::uint64_t rowStart = at - column;
  switch (key) {
    case ui::KEY_LEFT: return at > 0 ? at - 1 : at;
    case ui::KEY_RIGHT: return std::min(at + 1, last);
    case ui::KEY_UP: return at >= kRowBytes ? at - kRowBytes : at;
    case ui::KEY_DOWN: return at + kRowBytes <= last ? at + kRowBytes : at;
    case ui::KEY_PAGE_UP: return at >= pageBytes ? at - pageBytes : column;
    case ui::KEY_PAGE_DOWN: {
      if (at + pageBytes <= last) return at + pageBytes;
      // The same column in the last row that has it.
      const std::uint64_t lastRow = last - last % kRowBytes;
      const std::uint64_t down = lastRow + column;
      return down <= last ? down : std::max(at, down - kRowBytes);
    }
    case ui::KEY_HOME: return control ? 0 : rowStart;
    case ui::KEY_END: return control ? last : std::min(rowStart + kRowBytes - 1, last);
    default: return std::nullopt;
  }
}

// Keys reach the view only while the grid, or the editor over one of its
// bytes, has the keyboard focus; a transfer keeps the page still, as it
// does for the scroll bar.
bool CHexView::OnNavigationKey(unsigned key, bool control) {
  Lock lock(m_mutex);
  const int focus = m_model.focus();
  const bool aimed = focus == IDC_HEX_GRID || (focus == IDC_CELL_EDITOR && m_editActive);
  if (!aimed || !m_image.IsOpen()) return false;
  const std::optional<ui::CellPos> cell = FocusCell();
  const std::uint64_t current =
      cell ? (m_topRow + static_cast<std::uint64_t>(cell->row - 1)) * kRowBytes + static_cast<std::uint64_t>(cell->col - 1)
           : m_topRow * kRowBytes;
  const std::optional<std::uint64_t> target =
      NavigationTarget(key, control, current, m_image.WorkingLength(), m_shownRows);
  if (!target) return false;
  if (TransferRunning()) return true;
  // A page key turns the page too, so the focus keeps its place on screen.
  const auto shown = static_cast<std::uint64_t>(m_shownRows);
  if (key == ui::KEY_PAGE_DOWN) {
    m_topRow = std::min(m_topRow + shown, ScrollableRows());
  } else if (key == ui::KEY_PAGE_UP) {
    m_topRow = m_topRow > shown ? m_topRow - shown : 0;
  }
  MoveFocusTo(*target);
  return true;
}

void CHexView::MoveFocusTo(std::uint64_t offset) {
  const std::uint64_t row = offset / kRowBytes;
  if (row < m_topRow) {
    m_topRow = row;
  } else if (row >= m_topRow + static_cast<std::uint64_t>(m_shownRows)) {
    m_topRow = row - static_cast<std::uint64_t>(m_shownRows - 1);
  }
  const int gridRow = static_cast<int>(row - m_topRow) + 1;
  const int gridCol = static_cast<int>(offset % kRowBytes) + 1;
  ui::BatchUpdate batch(m_model);
  m_cellTracked = true;
  // Without a focus cell the refresh puts the focus on the remembered byte,
  // rather than carrying the old focus along with the page.
  RememberEditedCell(gridRow, gridCol);
  m_model.clearFocusCell(IDC_HEX_GRID);
  RefreshView();
  m_model.setFocusCell(IDC_HEX_GRID, gridRow, gridCol);
  ShowSelection();
  if (m_editMode) {
    StartEditOn(gridRow, gridCol);
    ShowEditor(gridRow, gridCol, m_editStartText, kFirstChar);
  }
}

}  // namespace brevix::app
