// The hex view's grid: its set-up, the page it shows and the colour states.
#include "app/hexview/hex_view.h"

#include <algorithm>

#include "app/hexview/hex_text.h"
#include "app/language/translation.h"
#include "app/window/resource_ids.h"

namespace brevix::app {
namespace {

constexpr int kAddressWidth = 80;
constexpr int kByteWidth = 25;
constexpr int kAsciiWidth = 132;
constexpr int kFontHeight = 14;
constexpr int kFontWidth = 7;

std::optional<ui::Color> TextColorOf(std::uint16_t mark) {
  switch (mark) {
    case MARK_SAME: return kMarkSameColor;
    case MARK_CHANGED: return kMarkChangedColor;
    case MARK_BEYOND: return kMarkBeyondColor;
    default: return std::nullopt;
  }
}

std::size_t PageIndex(int row, int col) { return static_cast<std::size_t>(kRowBytes * (row - 1) + col - 1); }

}  // namespace

CHexView::CHexView(ui::WindowModel& model, HexImage& image, HexViewHost& host,
                   std::atomic<bool>& editMode)
    : m_model(model),
      m_image(image),
      m_host(host),
      m_workPage(kPageBytes),
      m_sourcePage(kPageBytes),
      m_cellMark(kPageBytes, kMarkUnset),
      m_editMode(editMode) {}

void CHexView::ResetCellMarks() {
  Lock lock(m_mutex);
  std::fill(m_cellMark.begin(), m_cellMark.end(), kMarkUnset);
}

// One font for every cell and for the editor: the grid's face at 14 x 7
// pixels, fixed-pitch, so that hex digits and ASCII read unambiguously.
void CHexView::SetUpHexGrid() {
  Lock lock(m_mutex);
  ui::BatchUpdate batch(m_model);
  m_model.setGridSize(IDC_HEX_GRID, m_shownRows + 1, kGridCols, 1, 1, 1);
  for (int row = 0; row <= m_shownRows; ++row) m_model.setRowHeight(IDC_HEX_GRID, row, kRowHeight);
  m_model.setColumnWidth(IDC_HEX_GRID, 0, kAddressWidth);
  for (int col = 1; col <= kRowBytes; ++col) m_model.setColumnWidth(IDC_HEX_GRID, col, kByteWidth);
  m_model.setColumnWidth(IDC_HEX_GRID, kAsciiColumn, kAsciiWidth);

  ui::Font font = m_model.grid(IDC_HEX_GRID)->font;
  if (font.face.empty()) font = m_model.window().font;
  font.pointSize = 0;
  font.pixelHeight = kFontHeight;
  font.pixelWidth = kFontWidth;
  font.fixedPitch = true;
  m_model.setGridFont(IDC_HEX_GRID, font);
  m_model.setControlFont(IDC_CELL_EDITOR, font);
  m_model.setGridColors(IDC_HEX_GRID, kFixedTextColor, kCellBackground, kMarkBeyondColor, kCellBackground);

  m_model.setCellText(IDC_HEX_GRID, 0, 0, Tr("  ADDR"));
  for (int col = 1; col <= kRowBytes; ++col) {
    m_model.setCellText(IDC_HEX_GRID, 0, col, std::string(1, "0123456789ABCDEF"[col - 1]));
  }
  m_model.setCellText(IDC_HEX_GRID, 0, kAsciiColumn, Tr("     ASCII"));
  for (int row = 1; row <= m_shownRows; ++row) {
    m_model.setCellText(IDC_HEX_GRID, row, 0, HexAddressText(static_cast<std::uint64_t>(row - 1) * kRowBytes));
    for (int col = 1; col <= kRowBytes; ++col) m_model.setCellText(IDC_HEX_GRID, row, col, "FF");
    m_model.setCellText(IDC_HEX_GRID, row, kAsciiColumn, std::string(kRowBytes, '.'));
  }
  m_model.setShowFocusMark(IDC_HEX_GRID, true);
}

// Nothing to scroll yet; the bar keeps its state until the first image.
void CHexView::SetUpScrollBar() {
  Lock lock(m_mutex);
  ui::BatchUpdate batch(m_model);
  m_model.setRange(IDC_HEX_SCROLL, 0, 0);
  m_model.setPage(IDC_HEX_SCROLL, 1);
  m_model.setPosition(IDC_HEX_SCROLL, 0);
}

void CHexView::UpdateScrollRange() {
  Lock lock(m_mutex);
  m_rowCount = (m_image.WorkingLength() + 15) >> 4;
  ui::BatchUpdate batch(m_model);
  SetScrollRange();
  m_model.setPosition(IDC_HEX_SCROLL, 0);
}

// One position a top row the page can start at: the range follows the rows shown.
void CHexView::SetScrollRange() {
  int max = 0;
  if (m_rowCount >= kProportionalRows) {
    max = kScrollRangeMax;
  } else {
    max = static_cast<int>(ScrollableRows());
  }
  m_model.setRange(IDC_HEX_SCROLL, 0, max);
  m_model.setPage(IDC_HEX_SCROLL, 1);
  // Disabled rather than hidden, so the layout stays put.
  m_model.setEnabled(IDC_HEX_SCROLL, max > 0);
}

void CHexView::FitToGrid() {
  Lock lock(m_mutex);
  const std::optional<ui::Rect> rect = m_model.rect(IDC_HEX_GRID);
  if (!rect) return;
  const int fitting = (rect->h - 2 * ui::kGridFrame) / kRowHeight - 1;  // less the header row
  const int rows = std::max(kPageRows, fitting);
  if (rows == m_shownRows) return;
  ui::BatchUpdate batch(m_model);
  // The refresh puts the focus back on the chosen byte wherever it now lies.
  const std::optional<ui::CellPos> focus = FocusCell();
  if (m_cellTracked && focus) {
    m_editAbsRow = m_previousTopRow + static_cast<std::uint64_t>(focus->row - 1);
    m_editCol = focus->col;
  }
  if (m_cellTracked) m_model.clearFocusCell(IDC_HEX_GRID);
  SetPageRows(rows);
  if (m_cellTracked && m_editAbsRow >= m_topRow + static_cast<std::uint64_t>(rows)) {
    m_topRow = m_editAbsRow - static_cast<std::uint64_t>(rows - 1);
  }
  m_topRow = std::min(m_topRow, ScrollableRows());
  m_previousTopRow = m_topRow;
  SetScrollRange();
  RefreshView();
}

// Cells that come back with new rows are coloured afresh by the next refresh.
void CHexView::SetPageRows(int rows) {
  const std::size_t bytes = static_cast<std::size_t>(rows) * kRowBytes;
  m_shownRows = rows;
  m_workPage.assign(bytes, 0xFF);
  m_sourcePage.assign(bytes, 0x00);
  m_cellMark.resize(bytes, kMarkUnset);
  m_model.setGridSize(IDC_HEX_GRID, rows + 1, kGridCols, 1, 1, 1);
  for (int row = 0; row <= rows; ++row) m_model.setRowHeight(IDC_HEX_GRID, row, kRowHeight);
}

void CHexView::ResetView() {
  Lock lock(m_mutex);
  UpdateScrollRange();
  m_topRow = 0;
}

void CHexView::RefreshView() {
  Lock lock(m_mutex);
  ui::BatchUpdate batch(m_model);
  std::fill(m_workPage.begin(), m_workPage.end(), 0xFF);
  std::fill(m_sourcePage.begin(), m_sourcePage.end(), 0x00);
  std::uint64_t sourceLength = 0;
  if (m_image.IsOpen()) {
    ReadPage();
    sourceLength = m_image.SourceLength();
    m_model.setPosition(IDC_HEX_SCROLL, ScrollPosition());
  }
  PaintAddresses();
  PaintCells(sourceLength);
  PaintAscii();
  if (m_cellTracked) TrackFocus();
  m_previousTopRow = m_topRow;
  if (m_model.isVisibleControl(IDC_CELL_EDITOR)) ColourEditor();
  ShowSelection();
}

// The byte under the focus, from the page as last read; -1 stands for no
// value (beyond the image's end).
void CHexView::ShowSelection() {
  const std::optional<ui::CellPos> focus = FocusCell();
  std::optional<std::pair<std::uint64_t, int>> chosen;
  if (m_image.IsOpen() && focus && IsDataCell(focus->row, focus->col)) {
    const std::uint64_t offset =
        (m_topRow + static_cast<std::uint64_t>(focus->row - 1)) * kRowBytes + static_cast<std::uint64_t>(focus->col - 1);
    const int value = offset < m_image.WorkingLength() ? m_workPage[PageIndex(focus->row, focus->col)] : -1;
    chosen = std::pair(offset, value);
  }
  if (m_selectionShown && chosen == m_shownSelection) return;
  m_selectionShown = true;
  m_shownSelection = chosen;
  if (!chosen) {
    m_host.ShowSelectedByte(std::nullopt, std::nullopt);
  } else if (chosen->second < 0) {
    m_host.ShowSelectedByte(chosen->first, std::nullopt);
  } else {
    m_host.ShowSelectedByte(chosen->first, static_cast<std::uint8_t>(chosen->second));
  }
}

// Short reads leave the fill bytes: 0xFF beyond the working copy, 0x00 beyond the source.
void CHexView::ReadPage() {
  const std::uint64_t offset = m_topRow * kRowBytes;
  m_image.ReadWorking(offset, m_workPage.data(), m_workPage.size());
  m_image.ReadSource(offset, m_sourcePage.data(), m_sourcePage.size());
}

int CHexView::ScrollPosition() const {
  if (m_rowCount >= kProportionalRows) {
    const double share = static_cast<double>(m_topRow) / static_cast<double>(ScrollableRows());
    return static_cast<int>(std::min(share * kScrollRangeMax, static_cast<double>(kScrollRangeMax)));
  }
  return static_cast<int>(std::min<std::uint64_t>(m_topRow, kScrollRangeMax));
}

void CHexView::PaintAddresses() {
  for (int row = 1; row <= m_shownRows; ++row) {
    const std::uint64_t address = (m_topRow + static_cast<std::uint64_t>(row - 1)) * kRowBytes;
    m_model.setCellText(IDC_HEX_GRID, row, 0, HexAddressText(address));
  }
}

void CHexView::PaintCells(std::uint64_t sourceLength) {
  const bool open = m_image.IsOpen();
  const std::uint64_t workingLength = m_image.WorkingLength();
  const std::uint64_t pageStart = m_topRow * kRowBytes;
  bool turnedChanged = false;
  for (int row = 1; row <= m_shownRows; ++row) {
    for (int col = 1; col <= kRowBytes; ++col) {
      const std::size_t i = PageIndex(row, col);
      const std::uint64_t offset = pageStart + i;
      std::uint16_t wanted = MARK_BEYOND;
      if (open && offset < sourceLength && m_workPage[i] == m_sourcePage[i]) {
        wanted = MARK_SAME;
      } else if (open && offset < workingLength) {
        wanted = MARK_CHANGED;
      }
      if (m_cellMark[i] != wanted && wanted == MARK_CHANGED) turnedChanged = true;
      SetCellMark(row, col, wanted);
      m_model.setCellText(IDC_HEX_GRID, row, col, HexByteText(m_workPage[i]));
    }
  }
  if (turnedChanged) m_host.EnableCommand(IDC_SAVE);
}

// Colours only cells whose state changes; a search hit loses its blue.
void CHexView::SetCellMark(int row, int col, std::uint16_t wanted) {
  std::uint16_t& mark = m_cellMark[PageIndex(row, col)];
  if (mark == wanted) return;
  if (mark == MARK_FOUND) m_model.setCellBackground(IDC_HEX_GRID, row, col, std::nullopt);
  m_model.setCellTextColor(IDC_HEX_GRID, row, col, TextColorOf(wanted));
  mark = wanted;
}

void CHexView::PaintAscii() {
  for (int row = 1; row <= m_shownRows; ++row) {
    std::string text(kRowBytes, '.');
    for (int col = 1; col <= kRowBytes; ++col) {
      text[static_cast<std::size_t>(col - 1)] = AsciiCellChar(m_workPage[PageIndex(row, col)]);
    }
    m_model.setCellText(IDC_HEX_GRID, row, kAsciiColumn, text);
  }
}

// The focus cell follows the byte it showed; the editor follows it while an edit runs.
void CHexView::TrackFocus() {
  const bool editing = m_editActive && m_editMode;
  if (const std::optional<ui::CellPos> focus = FocusCell()) {
    m_editAbsRow = m_previousTopRow + static_cast<std::uint64_t>(focus->row - 1);
    m_editCol = focus->col;
    if (m_editAbsRow < m_topRow || m_editAbsRow >= m_topRow + static_cast<std::uint64_t>(m_shownRows)) {
      m_model.clearFocusCell(IDC_HEX_GRID);
      if (editing) {
        HideEditor();
        m_model.setFocus(IDC_HEX_GRID);
      }
      return;
    }
    m_editRow = static_cast<int>(m_editAbsRow - m_topRow) + 1;
    m_model.setFocusCell(IDC_HEX_GRID, m_editRow, m_editCol);
    if (editing) ShowEditor(m_editRow, m_editCol, CellText(m_editRow, m_editCol), m_savedSelection);
    return;
  }
  if (m_editAbsRow >= m_topRow && m_editAbsRow < m_topRow + static_cast<std::uint64_t>(m_shownRows)) {
    m_editRow = static_cast<int>(m_editAbsRow - m_topRow) + 1;
    m_model.setFocusCell(IDC_HEX_GRID, m_editRow, m_editCol);
    if (editing) ShowEditor(m_editRow, m_editCol, m_savedEditorText, m_savedSelection);
  }
}

void CHexView::MarkFound(int count) {
  Lock lock(m_mutex);
  const std::optional<ui::CellPos> focus = FocusCell();
  if (!focus) return;
  ui::BatchUpdate batch(m_model);
  for (std::size_t i = PageIndex(focus->row, focus->col); count > 0 && i < m_cellMark.size(); ++i, --count) {
    const int row = static_cast<int>(i / kRowBytes) + 1;
    const int col = static_cast<int>(i % kRowBytes) + 1;
    m_model.setCellTextColor(IDC_HEX_GRID, row, col, kFoundTextColor);
    m_model.setCellBackground(IDC_HEX_GRID, row, col, kFoundBackground);
    m_cellMark[i] = MARK_FOUND;
  }
}

// The editor's text takes the colour of the cell it lies over, on white.
void CHexView::ColourEditor() {
  const std::uint16_t mark = m_cellMark[PageIndex(m_editorCell.row, m_editorCell.col)];
  m_model.setColors(IDC_CELL_EDITOR, TextColorOf(mark), kCellBackground);
}

std::string CHexView::CellText(int row, int col) const { return m_model.cellText(IDC_HEX_GRID, row, col); }

std::optional<ui::CellPos> CHexView::FocusCell() const { return m_model.focusCell(IDC_HEX_GRID); }

std::uint64_t CHexView::TopRow() const {
  Lock lock(m_mutex);
  return m_topRow;
}

std::uint64_t CHexView::RowCount() const {
  Lock lock(m_mutex);
  return m_rowCount;
}

int CHexView::ShownRows() const {
  Lock lock(m_mutex);
  return m_shownRows;
}

bool CHexView::EditMode() const {
  Lock lock(m_mutex);
  return m_editMode;
}

bool CHexView::EditActive() const {
  Lock lock(m_mutex);
  return m_editActive;
}

std::uint16_t CHexView::CellMark(int row, int col) const {
  Lock lock(m_mutex);
  if (!IsDataCell(row, col)) return kMarkUnset;
  return m_cellMark[PageIndex(row, col)];
}

}  // namespace brevix::app
