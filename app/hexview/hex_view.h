// The hex view: one page of the image, rows of 16 bytes, in the main
// window's grid, with the address and ASCII columns, the scroll bar, the
// mouse wheel and the in-place cell editor. Every byte that differs from
// the source shows red, every position beyond the working copy grey. The
// page is 21 rows at the window's first size and as many as fit when the
// user makes the window taller.
//
// The search of the data tools drives the view from the worker thread while
// the window thread handles input, so every operation holds the view's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/hexview/hex_image.h"
#include "app/hexview/hex_view_host.h"
#include "app/window/resource_ids.h"
#include "platform/message_queue.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

// Rows of the page at the window's first size, and never fewer.
inline constexpr int kPageRows = 21;
inline constexpr int kRowBytes = 16;
inline constexpr int kPageBytes = kPageRows * kRowBytes;
inline constexpr int kRowHeight = 18;  // pixels, the header row's too
inline constexpr int kGridCols = kRowBytes + 2;  // address column, bytes, ASCII column
inline constexpr int kAsciiColumn = kGridCols - 1;
// From this many rows on, the scroll bar's 16-bit range maps proportionally.
inline constexpr std::uint64_t kProportionalRows = 32789;
inline constexpr int kScrollRangeMax = 32767;

// Colour state of a shown data cell.
enum : std::uint16_t {
  MARK_SAME = 0,     // inside the source and equal to it: black
  MARK_CHANGED = 1,  // differs from the source or lies beyond its end: red
  MARK_BEYOND = 2,   // beyond the working copy, or no image: grey
  MARK_FOUND = 3,    // a search hit: white on blue
};
// Not yet coloured: the first refresh sets every cell.
inline constexpr std::uint16_t kMarkUnset = 514;

inline constexpr ui::Color kMarkSameColor = ui::rgb(0, 0, 0);
inline constexpr ui::Color kMarkChangedColor = ui::rgb(255, 0, 0);
inline constexpr ui::Color kMarkBeyondColor = ui::rgb(204, 204, 204);
inline constexpr ui::Color kFoundTextColor = ui::rgb(255, 255, 255);
inline constexpr ui::Color kFoundBackground = ui::rgb(0, 0, 255);
inline constexpr ui::Color kFixedTextColor = ui::rgb(0, 0, 255);
inline constexpr ui::Color kCellBackground = ui::rgb(255, 255, 255);

// Icons of the edit-mode check box.
inline constexpr int kEditModeOffIcon = IDI_EDIT_MODE;
inline constexpr int kEditModeOnIcon = IDI_EDIT_MODE_ON;

// Where a navigation key moves the focus byte from `current` in an image of
// `length` bytes (always a byte of the image), the page keys by a page of
// `pageRows` rows; nothing for other keys or an empty image.
std::optional<std::uint64_t> NavigationTarget(unsigned key, bool control, std::uint64_t current,
                                              std::uint64_t length, int pageRows = kPageRows);

class CHexView {
 public:
  // The edit-mode flag is the window's: the chip read leaves edit mode through it.
  CHexView(ui::WindowModel& model, HexImage& image, HexViewHost& host, std::atomic<bool>& editMode);
  CHexView(const CHexView&) = delete;
  CHexView& operator=(const CHexView&) = delete;

  // --- window set-up -------------------------------------------------------
  void ResetCellMarks();
  void SetUpHexGrid();
  void SetUpScrollBar();

  // --- operations the other features use -----------------------------------
  // Reads the page at the top row and repaints texts, colours, the scroll
  // position and the focus cell: one notification of the window model.
  void RefreshView();
  // Row count from the working length, and the scroll bar's range.
  void UpdateScrollRange();
  // Scrolls the byte into view and puts the focus (and, in edit mode, the
  // editor) on it; 0 when it lies beyond the image.
  int GoToAddress(std::uint64_t address);
  // Lays the editor over a data cell.
  void ShowEditor(int row, int col, const std::string& text, ui::Selection selection);
  // Writes the editor's value into the working copy.
  void CommitEdit();
  // A new image: the editor hides, a pending edit is dropped, no focus cell.
  void DiscardEdit();
  // A new image: the row count and scroll range again, from the first row.
  void ResetView();
  // Marks `count` cells from the focus cell on, in reading order up to the
  // end of the page, as a search hit.
  void MarkFound(int count);
  // The grid control's rectangle changed (the window was resized): the page
  // becomes as many rows as fit in it, never fewer than kPageRows. The
  // chosen byte stays chosen and in view; the last page stays full.
  void FitToGrid();

  // Edit mode ends for a chip read: the editor hides, the focus mark comes
  // back and Fill is greyed, as a switch would do; nothing is written and
  // no status is shown (the caller shows its own).
  void LeaveEditMode();

  // --- input of the main window ----------------------------------------------
  // The edit-mode check box, or the menu item that stands for it.
  void OnEditModeSwitch(bool fromMenu);
  // A navigation key while the grid or the editor has the keyboard focus
  // (arrows, Page Up/Down, Home/End, with Ctrl to the image's ends): moves
  // the focus byte, scrolling as needed; in edit mode the editor follows.
  // True when the key was taken.
  bool OnNavigationKey(unsigned key, bool control);
  // A letter or digit key while the cell editor has the keyboard focus:
  // typed into it here and handled as its change at once, so that keys
  // arriving faster than edit-change messages (a paste tool, a barcode
  // scanner) are all typed, in order. True when the key was taken.
  bool OnTypedKey(unsigned key, unsigned modifiers);
  void OnScroll(int barId, unsigned code, int position);
  void OnWheel(int distance);
  // Left button released on a grid cell; x is the pointer's offset from the cell's left edge.
  void OnCellClick(int row, int col, int x);
  // The user changed the editor's text; the selection right after the change.
  void OnEditorChange(ui::Selection selection);
  // One of the main window's messages for the view (scroll bar, wheel, cell
  // click, editor change, a new window size), decoded and handled as above.
  void OnInput(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

  // --- state ---------------------------------------------------------------
  std::uint64_t TopRow() const;
  std::uint64_t RowCount() const;
  int ShownRows() const;  // rows of the page
  bool EditMode() const;
  bool EditActive() const;
  std::uint16_t CellMark(int row, int col) const;

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;

  bool TransferRunning() const;
  std::uint64_t ShownBytes() const;
  std::uint64_t ScrollableRows() const;
  void SetScrollRange();
  void SetPageRows(int rows);
  bool IsDataCell(int row, int col) const;
  void ReadPage();
  int ScrollPosition() const;
  void PaintAddresses();
  void PaintCells(std::uint64_t sourceLength);
  void PaintAscii();
  void SetCellMark(int row, int col, std::uint16_t wanted);
  void TrackFocus();
  // Tells the host of the chosen byte when it moved or changed.
  void ShowSelection();
  void RememberEditedCell(int row, int col);
  void StartEditOn(int row, int col);
  std::string CellText(int row, int col) const;
  std::optional<ui::CellPos> FocusCell() const;
  void HideEditor();
  void ColourEditor();
  void SwitchToEditMode();
  void SwitchToScanMode();
  void AcceptDigit(const std::string& text, int index);
  void MoveFocusTo(std::uint64_t offset);
  std::uint64_t EditedOffset() const;
  void MoveEditorToNextByte();
  void RefuseEmptyText();
  void RefuseCharacter(int index);
  bool ExtendTo(std::uint64_t offset);

  ui::WindowModel& m_model;
  HexImage& m_image;
  HexViewHost& m_host;
  mutable std::recursive_mutex m_mutex;

  std::uint64_t m_topRow = 0;
  std::uint64_t m_rowCount = 0;
  int m_shownRows = kPageRows;
  // One entry a shown byte: m_shownRows x kRowBytes.
  std::vector<std::uint8_t> m_workPage;
  std::vector<std::uint8_t> m_sourcePage;
  std::vector<std::uint16_t> m_cellMark;
  std::atomic<bool>& m_editMode;
  bool m_editActive = false;
  bool m_cellTracked = false;
  int m_editRow = 1;
  int m_editCol = 1;
  std::uint64_t m_editAbsRow = 0;
  std::string m_editStartText;
  std::string m_savedEditorText;
  ui::Selection m_savedSelection;
  ui::CellPos m_editorCell{1, 1};  // where the editor was last shown
  std::string m_editOriginalText;
  std::uint64_t m_previousTopRow = 0;
  std::string m_lastGoodText;
  // The byte a digit was typed on since the editor came to it: only such a
  // byte may extend the image, so Enter or a save over an untouched grey
  // cell adds nothing.
  std::optional<std::uint64_t> m_typedOffset;
  // What ShowSelection told the host last: offset and value.
  std::optional<std::pair<std::uint64_t, int>> m_shownSelection;
  bool m_selectionShown = false;
};

}  // namespace brevix::app
