// What the user did, as messages to the window model's owner window
// (WindowModel::setOwner). A view posts them, so the owner handles them in
// its own dispatch, in order, on the thread that owns its platform window.
// The one exception is UI_KEY_DOWN, which is sent: the owner's answer
// decides whether the key goes on to the focused control.
//
// The block sits above WM_USER + 0xFF, leaving the lower user numbers to
// the windows themselves.
#pragma once

#include <cstdint>

#include "platform/message_queue.h"

namespace brevix::ui {

using platform::LPARAM;
using platform::WPARAM;

enum : std::uint32_t {
  UI_FIRST = platform::WM_USER + 0x100,
  // A button, check box, radio button, icon button or hyperlink was clicked,
  // or a menu item chosen. wParam: the control or command id; lParam: the
  // CommandSource. Check boxes and radios are already toggled in the model.
  UI_COMMAND = UI_FIRST,
  // Sent before the focused control sees the key. wParam: KEY_* code;
  // lParam: MOD_* bits, plus KEY_REPEAT_BIT for auto-repeat. Return non-zero
  // when handled: the key is then swallowed. The focus is in the model.
  UI_KEY_DOWN,
  // The user changed an edit's text (never sent for the owner's own
  // setText). wParam: edit id; lParam: packSelection() of the selection
  // right after the change; the text is in the model.
  UI_EDIT_CHANGE,
  // The user picked another entry of a combo or list box. wParam: its id;
  // lParam: the new index (also in the model).
  UI_SELECTION_CHANGE,
  // wParam: scroll bar id; lParam: packScroll(SCROLL_* code, position). The
  // bar's position in the model is left to the owner, as the thumb follows
  // whatever the owner sets.
  UI_SCROLL,
  // Mouse wheel. wParam: id of the control under the pointer, 0 when none;
  // lParam: signed distance, +120 per notch turned away from the user.
  UI_WHEEL,
  // Left button released on a grid cell. wParam: grid id; lParam:
  // packCellClick(). The model's focus cell is already that cell unless it
  // is a fixed one.
  UI_CELL_CLICK,
  // Files dropped on a control that accepts drops. wParam: its id; lParam:
  // a drop handle (platform/ui/drop_files.h), which the owner must release.
  UI_DROP_FILES,
  // The close box or Alt+F4. The window stays until the owner closes it.
  UI_CLOSE,
  // A system menu item of Menu::systemItems was chosen. wParam: its id.
  UI_SYS_COMMAND,
  // The user resized a resizable window (or maximized or restored it).
  // wParam: 0; lParam: packSize() of the new client area. The model already
  // holds that size, with its controls moved as they follow it.
  UI_SIZE,
  UI_LAST = UI_FIRST + 0xFF,
};

enum CommandSource : LPARAM {
  COMMAND_FROM_CONTROL = 0,
  COMMAND_FROM_MENU = 1,
  COMMAND_FROM_DIALOG_KEY = 2,  // Enter on the default button, Esc as IDCANCEL
};

constexpr LPARAM KEY_REPEAT_BIT = 0x100;

// Scroll codes of UI_SCROLL.
enum : unsigned {
  SCROLL_LINE_UP = 0,
  SCROLL_LINE_DOWN = 1,
  SCROLL_PAGE_UP = 2,
  SCROLL_PAGE_DOWN = 3,
  SCROLL_THUMB_POSITION = 4,
  SCROLL_THUMB_TRACK = 5,
  SCROLL_TOP = 6,
  SCROLL_BOTTOM = 7,
  SCROLL_END = 8,
};

static_assert(sizeof(LPARAM) >= 8, "cell clicks pack four 16-bit fields");

namespace detail {
constexpr std::uint64_t low16(int v) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v)); }
constexpr int field16(LPARAM packed, int index) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(packed) >> (16 * index)));
}
}  // namespace detail

// Each field is a signed 16-bit value.
constexpr LPARAM packSelection(int start, int end) {
  return static_cast<LPARAM>(detail::low16(start) | detail::low16(end) << 16);
}
constexpr int selectionStart(LPARAM p) { return detail::field16(p, 0); }
constexpr int selectionEnd(LPARAM p) { return detail::field16(p, 1); }

constexpr LPARAM packScroll(unsigned code, int position) {
  return static_cast<LPARAM>(detail::low16(static_cast<int>(code)) | detail::low16(position) << 16);
}
constexpr unsigned scrollCode(LPARAM p) { return static_cast<unsigned>(detail::field16(p, 0)) & 0xFFFFu; }
constexpr int scrollPosition(LPARAM p) { return detail::field16(p, 1); }

constexpr LPARAM packSize(int width, int height) {
  return static_cast<LPARAM>(detail::low16(width) | detail::low16(height) << 16);
}
constexpr int sizeWidth(LPARAM p) { return detail::field16(p, 0); }
constexpr int sizeHeight(LPARAM p) { return detail::field16(p, 1); }

// x and y are the pointer's offset from the cell's top-left corner.
constexpr LPARAM packCellClick(int row, int col, int x, int y) {
  return static_cast<LPARAM>(detail::low16(row) | detail::low16(col) << 16 | detail::low16(x) << 32 |
                             detail::low16(y) << 48);
}
constexpr int clickRow(LPARAM p) { return detail::field16(p, 0); }
constexpr int clickCol(LPARAM p) { return detail::field16(p, 1); }
constexpr int clickX(LPARAM p) { return detail::field16(p, 2); }
constexpr int clickY(LPARAM p) { return detail::field16(p, 3); }

}  // namespace brevix::ui
