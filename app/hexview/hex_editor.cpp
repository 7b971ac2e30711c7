// Editing in the hex view: edit mode, the in-place editor over a cell, the
// digits typed into it, and writing them into the working copy.
#include <algorithm>
#include <array>

#include "app/hexview/hex_text.h"
#include "app/hexview/hex_view.h"
#include "app/language/translation.h"
#include "app/window/resource_ids.h"
#include "platform/ui/keys.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr const char* kWarning = N_("Warning");
constexpr ui::Selection kFirstChar{0, 1};
constexpr ui::Selection kSecondChar{1, 2};
constexpr ui::Selection kBothChars{0, 2};

// The editor lies inside the cell's lines.
constexpr int kEditorInset = 3;
constexpr int kEditorNarrower = 4;
constexpr int kEditorLower = 3;

// The editor's text limit: one byte in hexadecimal.
constexpr std::size_t kEditorLimit = 2;

}  // namespace

void CHexView::RememberEditedCell(int row, int col) {
  m_editRow = row;
  m_editCol = col;
  m_editAbsRow = m_topRow + static_cast<std::uint64_t>(row - 1);
}

// A refused input on this byte falls back to this byte's own text, never
// to what was typed on another one.
void CHexView::StartEditOn(int row, int col) {
  m_editStartText = CellText(row, col);
  m_editOriginalText = m_editStartText;
  m_lastGoodText.clear();
  m_typedOffset.reset();
}

std::uint64_t CHexView::EditedOffset() const {
  return m_editAbsRow * kRowBytes + static_cast<std::uint64_t>(m_editCol - 1);
}

void CHexView::HideEditor() {
  m_model.setVisibleControl(IDC_CELL_EDITOR, false);
  // Keys and the wheel go on to the grid rather than to a hidden editor.
  if (m_model.focus() == IDC_CELL_EDITOR) m_model.setFocus(IDC_HEX_GRID);
}

// The byte chosen in the old image is forgotten too: a refresh would put the
// focus back on it, and Enter would write the old editor's text there.
void CHexView::DiscardEdit() {
  Lock lock(m_mutex);
  ui::BatchUpdate batch(m_model);
  HideEditor();
  m_editActive = false;
  m_cellTracked = false;
  m_model.clearFocusCell(IDC_HEX_GRID);
  ShowSelection();
}

void CHexView::ShowEditor(int row, int col, const std::string& text, ui::Selection selection) {
  Lock lock(m_mutex);
  if (!IsDataCell(row, col)) return;
  const std::optional<ui::Rect> cell = m_model.cellRect(IDC_HEX_GRID, row, col);
  const std::optional<ui::Rect> grid = m_model.rect(IDC_HEX_GRID);
  if (!cell || !grid) return;
  ui::BatchUpdate batch(m_model);
  m_host.ShowStatus(Tr("editing..."), false, false);
  m_model.setRect(IDC_CELL_EDITOR, ui::Rect{grid->x + cell->x + kEditorInset, grid->y + cell->y + kEditorInset,
                                            cell->w - kEditorNarrower, cell->h - kEditorLower});
  m_model.setText(IDC_CELL_EDITOR, text);
  m_model.setSelection(IDC_CELL_EDITOR, selection);
  m_editorCell = ui::CellPos{row, col};
  ColourEditor();
  m_model.setVisibleControl(IDC_CELL_EDITOR, true);
  m_model.setFocus(IDC_CELL_EDITOR);
  m_editActive = true;
  m_savedEditorText = text;
  m_savedSelection = selection;
}

void CHexView::OnEditModeSwitch(bool fromMenu) {
  Lock lock(m_mutex);
  ui::BatchUpdate batch(m_model);
  if (!m_host.BurnRunning()) {
    if (!m_image.IsOpen()) {
      if (fromMenu) {
        m_host.ShowStatus(Tr("file not opened，no edit mode switch！"), true, true);
      } else {
        m_host.ShowStatus(Tr("File not open, no edit mode switch ！"), true, false);
      }
    } else if (!m_editMode) {
      SwitchToEditMode();
    } else {
      SwitchToScanMode();
    }
  }
  // The check box toggles itself when clicked; it shows the mode, not the click.
  m_model.setChecked(IDC_EDIT_MODE, m_editMode);
}

void CHexView::SwitchToEditMode() {
  m_editMode = true;
  m_model.setIcons(IDC_EDIT_MODE, kEditModeOnIcon);
  m_host.EnableMenuCommand(ID_FILL_FILE);
  m_model.setShowFocusMark(IDC_HEX_GRID, false);
  if (const std::optional<ui::CellPos> focus = FocusCell()) {
    RememberEditedCell(focus->row, focus->col);
    StartEditOn(focus->row, focus->col);
    ShowEditor(focus->row, focus->col, m_editStartText, kFirstChar);
  }
  m_model.checkMenuItem(ID_EDIT_MODE, true);
  m_host.ShowStatus(Tr("edit mode selected..."), false, false);
}

void CHexView::SwitchToScanMode() {
  m_editMode = false;
  m_model.setIcons(IDC_EDIT_MODE, kEditModeOffIcon);
  m_host.GrayMenuCommand(ID_FILL_FILE);
  m_model.setShowFocusMark(IDC_HEX_GRID, true);
  if (const std::optional<ui::CellPos> focus = FocusCell()) {
    RememberEditedCell(focus->row, focus->col);
    if (EditedOffset() < m_image.WorkingLength()) CommitEdit();
  }
  // Over a byte beyond the end nothing was committed: scan mode shows no editor.
  if (m_editActive) {
    HideEditor();
    m_editActive = false;
  }
  m_model.setFocus(IDC_HEX_GRID);
  m_model.checkMenuItem(ID_EDIT_MODE, false);
  m_host.ShowStatus(Tr("scan mode selected , no editing ..."), false, false);
}

void CHexView::LeaveEditMode() {
  Lock lock(m_mutex);
  ui::BatchUpdate batch(m_model);
  m_editMode = false;
  m_model.setIcons(IDC_EDIT_MODE, kEditModeOffIcon);
  m_model.setChecked(IDC_EDIT_MODE, false);
  m_model.checkMenuItem(ID_EDIT_MODE, false);
  m_host.GrayMenuCommand(ID_FILL_FILE);
  m_model.setShowFocusMark(IDC_HEX_GRID, true);
  HideEditor();
  m_editActive = false;
}

void CHexView::OnCellClick(int, int, int x) {
  Lock lock(m_mutex);
  m_cellTracked = true;
  ShowSelection();
  if (!m_editMode || !m_image.IsOpen() || TransferRunning()) return;
  const std::optional<ui::CellPos> focus = FocusCell();
  if (!focus) return;
  const std::optional<ui::Rect> cell = m_model.cellRect(IDC_HEX_GRID, focus->row, focus->col);
  const bool secondHalf = cell && x > cell->w / 2;
  RememberEditedCell(focus->row, focus->col);
  StartEditOn(focus->row, focus->col);
  ShowEditor(focus->row, focus->col, m_editStartText, secondHalf ? kSecondChar : kFirstChar);
}

void CHexView::OnEditorChange(ui::Selection selection) {
  Lock lock(m_mutex);
  const std::string text = m_model.text(IDC_CELL_EDITOR);
  if (text.empty()) {
    RefuseEmptyText();
    return;
  }
  const int caret = selection.end;
  if (caret <= 0 || static_cast<std::size_t>(caret) > text.size()) return;
  const int index = caret - 1;
  if (!IsHexDigit(text[static_cast<std::size_t>(index)])) {
    RefuseCharacter(index);
    return;
  }
  m_lastGoodText = text;
  AcceptDigit(text, index);
}

// The key is typed as the edit control types a character: over the
// selection, the caret after it, at most two characters. The edit-change
// message the view would post for it comes too late: a burst of keys would
// find the editor still holding the first one's text, and be lost.
bool CHexView::OnTypedKey(unsigned key, unsigned modifiers) {
  Lock lock(m_mutex);
  if ((modifiers & (ui::MOD_CONTROL | ui::MOD_ALT)) != 0) return false;
  const bool digit = key >= ui::KEY_0 && key <= ui::KEY_9;
  const bool letter = key >= ui::KEY_A && key <= ui::KEY_Z;
  if (!digit && !letter) return false;
  if (m_model.focus() != IDC_CELL_EDITOR || !m_model.isVisibleControl(IDC_CELL_EDITOR)) return false;
  const std::string text = m_model.text(IDC_CELL_EDITOR);
  const ui::Selection selection = m_model.selection(IDC_CELL_EDITOR);
  const auto start = static_cast<std::size_t>(std::clamp(std::min(selection.start, selection.end), 0,
                                                         static_cast<int>(text.size())));
  const auto end = static_cast<std::size_t>(std::clamp(std::max(selection.start, selection.end),
                                                       static_cast<int>(start), static_cast<int>(text.size())));
  const std::string typed = text.substr(0, start) + static_cast<char>(key) + text.substr(end);
  if (typed.size() > kEditorLimit) return true;  // a full editor takes no more, as the edit control
  const int caret = static_cast<int>(start) + 1;
  m_model.userEdit(IDC_CELL_EDITOR, typed, ui::Selection{caret, caret});
  OnEditorChange(ui::Selection{caret, caret});
  return true;
}

// Every accepted digit is written at once; the second one moves on to the next byte.
void CHexView::AcceptDigit(const std::string& text, int index) {
  ui::BatchUpdate batch(m_model);
  m_typedOffset = EditedOffset();
  if (index == 0) {
    CommitEdit();
    ShowEditor(m_editRow, m_editCol, text, kSecondChar);
  } else if (text.size() == 2) {
    CommitEdit();
    MoveEditorToNextByte();
  }
}

// Typing runs on past the last row of the page, and past the end of the image.
void CHexView::MoveEditorToNextByte() {
  int row = m_editRow;
  int col = m_editCol + 1;
  if (col > kRowBytes) {
    col = 1;
    ++row;
  }
  if (row > m_shownRows) {
    ++m_topRow;
    row = m_shownRows;
    RefreshView();
  }
  m_model.setFocusCell(IDC_HEX_GRID, row, col);
  RememberEditedCell(row, col);
  RefreshView();
  StartEditOn(row, col);
  ShowEditor(row, col, m_editStartText, kFirstChar);
}

void CHexView::RefuseEmptyText() {
  m_host.ShowStatus(Tr("edit error"), true, false);
  m_host.ShowMessage(Tr("edit can't be empty！"), Tr(kWarning), ui::MB_ICONWARNING);
  m_lastGoodText = m_editOriginalText;
  m_model.setText(IDC_CELL_EDITOR, m_editOriginalText);
  m_model.setSelection(IDC_CELL_EDITOR, ui::Selection{0, static_cast<int>(m_editOriginalText.size())});
}

void CHexView::RefuseCharacter(int index) {
  m_host.ShowMessage(Tr("Only 0~F character can be input！   "), Tr(kWarning), ui::MB_ICONWARNING);
  const std::string& back = m_lastGoodText.empty() ? m_editOriginalText : m_lastGoodText;
  m_model.setText(IDC_CELL_EDITOR, back);
  m_model.setSelection(IDC_CELL_EDITOR, ui::Selection{index, index + 1});
}

void CHexView::CommitEdit() {
  Lock lock(m_mutex);
  if (m_host.BurnRunning() || !m_image.IsOpen() || (!m_editMode && !m_editActive)) return;
  std::string text = m_model.text(IDC_CELL_EDITOR);
  if (const std::optional<ui::CellPos> focus = FocusCell()) {
    RememberEditedCell(focus->row, focus->col);
    m_editStartText = CellText(focus->row, focus->col);
  } else if (m_editActive) {
    text = m_savedEditorText;  // the byte has scrolled out of the page
  } else {
    return;  // no byte was chosen
  }
  // A text the change handler has not yet checked is left to it.
  const std::optional<std::uint8_t> value = ParseHexByte(text);
  if (!value) return;

  const std::uint64_t offset = EditedOffset();
  const std::uint64_t length = m_image.WorkingLength();
  ui::BatchUpdate batch(m_model);
  HideEditor();
  m_editActive = false;
  // Beyond the end only a byte the user typed on is written; a text that
  // changed before its change message arrived counts as typed.
  const bool untouchedBeyond = offset >= length && m_typedOffset != offset && text == m_editStartText;
  if ((text == m_editStartText && offset < length) || untouchedBeyond) {
    m_host.ShowStatus(Tr("date no change"), false, false);
    return;
  }
  // The image keeps its length and sum code as the bytes go in: the gap
  // before a byte typed beyond the end is filled with 0xFF first.
  const bool written = ExtendTo(offset) && m_image.WriteWorking(offset, &*value, 1);
  UpdateScrollRange();
  m_host.ShowSizeAndSumCode();
  RefreshView();
  if (!written) {
    m_host.ShowStatus(Tr("date change failed"), true, false);
    return;
  }
  m_host.ShowStatus(Tr("date changed"), false, false);
  m_host.EnableCommand(IDC_SAVE);
}

bool CHexView::ExtendTo(std::uint64_t offset) {
  std::array<std::uint8_t, kPageBytes> fill;
  fill.fill(0xFF);
  for (std::uint64_t at = m_image.WorkingLength(); at < offset;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(offset - at, fill.size()));
    if (!m_image.WriteWorking(at, fill.data(), n)) return false;
    at += n;
  }
  return true;
}

int CHexView::GoToAddress(std::uint64_t address) {
  Lock lock(m_mutex);
  if (!m_image.IsOpen() || address >= m_image.WorkingLength()) {
    m_host.ShowStatus(Tr("address is out file area！"), true, false);
    m_host.ShowMessage(Tr("address is out file area！"), Tr(kWarning), ui::MB_ICONWARNING);
    return 0;
  }
  const std::uint64_t rows = (m_image.WorkingLength() + 15) >> 4;
  const std::uint64_t pageStart = m_topRow * kRowBytes;
  const auto shown = static_cast<std::uint64_t>(m_shownRows);
  if (address < pageStart || address >= pageStart + ShownBytes()) {
    m_topRow = address / kRowBytes;
    // The last page is shown full; a short image from its first row.
    if (rows - m_topRow < shown) m_topRow = rows > shown ? rows - shown : 0;
  }
  const int col = static_cast<int>(address % kRowBytes) + 1;
  const int row = static_cast<int>(address / kRowBytes - m_topRow) + 1;
  ui::BatchUpdate batch(m_model);
  m_cellTracked = true;
  RefreshView();
  if (m_editMode) {
    RememberEditedCell(row, col);
    StartEditOn(row, col);
    ShowEditor(row, col, m_editStartText, kBothChars);
  }
  m_model.setFocusCell(IDC_HEX_GRID, row, col);
  ShowSelection();
  return 1;
}

}  // namespace brevix::app
