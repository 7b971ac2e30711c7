// A dialog-like window described as data: the window, its controls by id,
// its menu by command id and the cells of its grid areas. The owner changes
// it from any thread; a view draws it and writes back what the user did
// (typed text, a toggled check box, the focus) and posts the owner window
// the messages of platform/ui/input_messages.h. Every change that alters a
// value raises one notification, or one per batch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "platform/ui/control.h"
#include "platform/ui/grid.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui_types.h"

namespace brevix::ui {

struct WindowInfo {
  std::string caption;
  int clientWidth = 0;
  int clientHeight = 0;
  int iconId = 0;
  Font font;                   // the default font of every control
  bool minimizeBox = true;
  // The user may resize and maximize the window, down to the minimum.
  bool resizable = false;
  int minClientWidth = 0;
  int minClientHeight = 0;
  bool dialogKeys = true;      // unhandled Enter presses the default button, Esc sends IDCANCEL (2)
  bool visible = false;        // set by the host while shown
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

enum class ChangeKind : std::uint8_t {
  Window,          // caption, size (and the places of controls that follow it), icon, font, visibility
  ControlAdded,    // id
  ControlRemoved,  // id
  Control,         // id: any field of that control (text, state, range, colours...)
  Menu,            // the menu bar or any item state
  GridCells,       // id, cells: texts or colours inside the range
  GridLayout,      // id: size, widths, heights, font, defaults
  GridFocus,       // id: focus cell or focus mark
  Focus,           // the keyboard focus moved
};

struct Change {
  ChangeKind kind = ChangeKind::Window;
  int id = 0;
  CellRange cells;
  friend bool operator==(const Change&, const Change&) = default;
};

class WindowModel;
// Called on the thread that made the change, outside the model's lock, once
// per change or per outermost batch. It may read the model; it must not
// wait for another thread that could be changing the model.
using Observer = std::function<void(const WindowModel& model, const std::vector<Change>& changes)>;

class WindowModel {
 public:
  WindowModel();
  ~WindowModel();
  WindowModel(const WindowModel&) = delete;
  WindowModel& operator=(const WindowModel&) = delete;

  // --- notifications -------------------------------------------------------
  using ObserverToken = std::uint64_t;
  ObserverToken addObserver(Observer observer);
  // After it returns, that observer is not running and will not run again.
  void removeObserver(ObserverToken token);
  // Changes between begin and the matching end raise one notification, merged
  // per control and per grid. Batches nest and belong to the thread that
  // opened them; prefer the BatchUpdate guard.
  void beginUpdate();
  void endUpdate();

  // --- the window ------------------------------------------------------------
  // Input messages of the view go to this platform window (UI_* messages).
  void setOwner(platform::WindowHandle owner);
  platform::WindowHandle owner() const;
  WindowInfo window() const;
  void setCaption(const std::string& caption);
  // In a resizable window the size is kept at or above the minimum, and the
  // controls move and stretch by the change as their Follow bits say.
  void setClientSize(int width, int height);
  void setIcon(int iconId);
  void setFont(const Font& font);
  void setDialogKeys(bool on);
  void setVisible(bool visible);  // the host's business
  void setMinimizeBox(bool on);
  // The size at this moment becomes the smallest the user can make it.
  void setResizable(bool on);

  // --- controls --------------------------------------------------------------
  // False when the id is taken (kStaticId may repeat). A grid control gets
  // an empty grid of the same id.
  bool addControl(const Control& control);
  bool removeControl(int id);
  std::optional<Control> control(int id) const;
  // Every control, in creation order, which is also the drawing order (later
  // ones lie on top) and the tab order.
  std::vector<Control> controls() const;
  bool hasControl(int id) const;
  // Applies any edit to one control; false when there is none with that id.
  // The notification is raised only when the control changed.
  bool updateControl(int id, const std::function<void(Control&)>& edit);

  // An edit's selection goes back to the start when its text changes.
  bool setText(int id, const std::string& text);
  std::string text(int id) const;  // "" when no such control
  bool setEnabled(int id, bool enabled);
  bool isEnabled(int id) const;
  bool setVisibleControl(int id, bool visible);
  bool isVisibleControl(int id) const;
  bool setChecked(int id, bool checked);  // a checked radio unchecks its group
  bool isChecked(int id) const;
  bool setRect(int id, const Rect& rect);
  std::optional<Rect> rect(int id) const;
  bool setTooltip(int id, const std::string& tooltip);
  bool setSelection(int id, Selection selection);  // clamped to the text
  Selection selection(int id) const;
  bool setItems(int id, const std::vector<std::string>& items);
  bool setCurrentItem(int id, int index);  // -1 or out of range = none
  int currentItem(int id) const;           // -1 when none
  bool setRange(int id, int min, int max);
  bool setPage(int id, int page);
  bool setPosition(int id, int position);  // clamped to the range
  std::optional<Range> range(int id) const;
  bool setColors(int id, std::optional<Color> text, std::optional<Color> background);
  bool setBarColor(int id, std::optional<Color> bar);
  bool setControlFont(int id, std::optional<Font> font);
  bool setIcons(int id, int iconOut, int iconIn = 0);
  bool setSounds(int id, const std::string& hover, const std::string& click);
  // What the user did in a view: new text and selection in one change.
  bool userEdit(int id, const std::string& text, Selection selection);

  // --- keyboard focus --------------------------------------------------------
  void setFocus(int id);  // 0 = none
  int focus() const;

  // --- menu ------------------------------------------------------------------
  void setMenu(const Menu& menu);
  Menu menu() const;
  std::optional<MenuItem> menuItem(int id) const;  // searched in the whole bar
  // Previous state as a value, or nothing when the bar has no such item.
  std::optional<bool> enableMenuItem(int id, bool enable);  // disable = gray
  std::optional<bool> checkMenuItem(int id, bool checked);
  bool isMenuItemChecked(int id) const;
  bool isMenuItemChoosable(int id) const;
  bool setMenuItemBitmaps(int id, int unchecked, int checked);
  bool setMenuItemText(int id, const std::string& text);

  // --- grids -----------------------------------------------------------------
  // Resizes the grid of control `id`; cells keep their place where they fit.
  bool setGridSize(int id, int rows, int cols, int fixedRows, int fixedCols, int trailingFixedCols = 0);
  bool setColumnWidth(int id, int col, int width);
  bool setRowHeight(int id, int row, int height);
  bool setGridFont(int id, const Font& font);
  bool setGridColors(int id, Color fixedText, Color fixedBackground, Color cellText, Color cellBackground);
  bool setCellText(int id, int row, int col, const std::string& text);
  bool setCellTextColor(int id, int row, int col, std::optional<Color> color);
  bool setCellBackground(int id, int row, int col, std::optional<Color> color);
  std::optional<Cell> cell(int id, int row, int col) const;
  std::string cellText(int id, int row, int col) const;
  // Fixed cells and cells outside the grid cannot hold the focus: false.
  bool setFocusCell(int id, int row, int col);
  bool clearFocusCell(int id);
  std::optional<CellPos> focusCell(int id) const;
  bool setShowFocusMark(int id, bool show);
  std::optional<Rect> cellRect(int id, int row, int col) const;  // relative to the grid
  std::optional<Grid> grid(int id) const;
  // A copy of the cells in `range` only (rows x cols of the range, row-major).
  std::vector<Cell> cells(int id, const CellRange& range) const;

 private:
  struct State;
  void deliver(std::vector<Change> changes);
  void raise(std::unique_lock<std::mutex>& lock, const Change& change);
  void raiseAll(std::unique_lock<std::mutex>& lock, const std::vector<Change>& changes);
  template <typename Fn>
  bool editWindow(Fn&& fn);
  template <typename Fn>
  bool editControl(int id, Fn&& fn);
  template <typename Fn>
  bool editGrid(int id, ChangeKind kind, const CellRange& cells, Fn&& fn);
  template <typename Fn>
  std::optional<bool> editMenuItem(int id, Fn&& fn);

  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
  std::recursive_mutex notifyMutex_;  // held while observers run
};

class BatchUpdate {
 public:
  explicit BatchUpdate(WindowModel& model) : model_(model) { model_.beginUpdate(); }
  ~BatchUpdate() { model_.endUpdate(); }
  BatchUpdate(const BatchUpdate&) = delete;
  BatchUpdate& operator=(const BatchUpdate&) = delete;

 private:
  WindowModel& model_;
};

}  // namespace brevix::ui
