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
#include "platform/ui/ui_types.h"

namespace brevix::ui {

// Labels that nobody addresses share this id; they are found by index only.
constexpr int kStaticId = -1;

enum class ControlKind : std::uint8_t {
  Button,
  CheckBox,
  RadioButton,
  StaticText,
  GroupBox,
  Edit,
  ComboBox,  // drop-down list: pick one of `items`, no typing
  ListBox,
  ProgressBar,
  ScrollBar,  // vertical
  Grid,       // cells live in the model's grid of the same id
  IconButton,  // owner-drawn: icon (or picture) and caption; see ButtonLook
  Hyperlink,   // static text drawn as a link; a click is a command
};

enum class TextAlign : std::uint8_t { Left, Center, Right };

// Start and end of an edit's selection; the caret sits at `end`.
struct Selection {
  int start = 0;
  int end = 0;
  friend bool operator==(const Selection&, const Selection&) = default;
};

// Scroll bar and progress bar state.
struct Range {
  int min = 0;
  int max = 100;
  int page = 0;
  int position = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// How an icon button is drawn and how it behaves.
struct ButtonLook {
  int iconOut = 0;         // image id shown normally
  int iconIn = 0;          // image id while hovered or pressed; 0 = iconOut
  int picture = 0;         // image id drawn instead of an icon
  std::optional<Color> pictureTransparent;  // this colour of the picture is not drawn
  int iconPlacement = 0;   // 0 icon left of the caption, 1 right, 2 above, 3 below
  bool flat = true;        // border only while hovered
  bool drawBorder = true;  // draw the flat border at all
  bool drawFlatFocus = false;
  bool shaded = false;     // noise-textured face
  int faceImage = 0;       // image id of the face; 0 = plain button face colour
  int hoverFaceImage = 0;  // image id of the face while hovered; 0 = faceImage
  bool checkStyle = false; // a click toggles `checked`; pressed look while checked
  friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

struct Control {
  int id = kStaticId;
  ControlKind kind = ControlKind::StaticText;
  Rect rect;  // in pixels, within the window's client area
  std::string text;
  bool enabled = true;
  bool visible = true;
  bool checked = false;  // check boxes, radio buttons, check-style icon buttons
  int radioGroup = 0;    // radio buttons of one group uncheck each other
  bool defaultButton = false;  // Enter presses it in a window with dialog keys
  std::string tooltip;
  int textLimit = 0;       // edits: most characters accepted; 0 = no limit
  bool upperCase = false;  // edits: letters typed become capitals
  bool readOnly = false;
  bool border = false;     // edits and statics: sunken client edge
  TextAlign align = TextAlign::Left;
  Selection selection;     // edits
  std::vector<std::string> items;  // combo and list boxes
  int currentItem = -1;            // combo and list boxes; -1 = none
  Range range;                     // scroll bars and progress bars
  std::optional<Color> textColor;        // default: the scheme's
  std::optional<Color> backgroundColor;  // default: the scheme's
  std::optional<Color> barColor;         // progress bars
  std::optional<Font> font;              // default: the window's font
  ButtonLook look;                       // icon buttons
  std::string hoverSound;  // played by the view when the mouse enters; "" = none
  std::string clickSound;  // played by the view on a click; "" = none
  std::string linkTarget;  // hyperlinks
  bool acceptsDrops = false;  // files dropped on it come back as UI_DROP_FILES
  friend bool operator==(const Control&, const Control&) = default;
};

struct MenuItem {
  int id = 0;            // command id; 0 for popups and separators
  std::string text;      // "&" marks the mnemonic, "\t" starts the accelerator text
  bool separator = false;
  bool enabled = true;   // false: not choosable
  bool grayed = false;   // drawn grey and not choosable
  bool checked = false;
  int bitmapUnchecked = 0;  // image ids; 0 = none
  int bitmapChecked = 0;
  std::vector<MenuItem> items;  // a popup when not empty
  bool choosable() const { return enabled && !grayed; }
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
  std::vector<MenuItem> popups;       // the menu bar
  std::vector<MenuItem> systemItems;  // appended to the window's system menu
  friend bool operator==(const Menu&, const Menu&) = default;
};

struct Cell {
  std::string text;
  std::optional<Color> textColor;        // default: the grid's for this cell
  std::optional<Color> backgroundColor;  // default: the grid's for this cell
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Inclusive cell rectangle; empty when bottom < top.
struct CellRange {
  int top = 0;
  int left = 0;
  int bottom = -1;
  int right = -1;
  bool empty() const { return bottom < top || right < left; }
  bool contains(int row, int col) const {
    return row >= top && row <= bottom && col >= left && col <= right;
  }
  void unite(const CellRange& other);
  friend bool operator==(const CellRange&, const CellRange&) = default;
};

struct CellPos {
  int row = -1;
  int col = -1;
  friend bool operator==(const CellPos&, const CellPos&) = default;
};

struct Grid {
  int rows = 0;
  int cols = 0;
  int fixedRows = 0;          // leading header rows
  int fixedCols = 0;          // leading header columns
  int trailingFixedCols = 0;  // columns at the right drawn and treated as fixed
  std::vector<int> colWidths;
  std::vector<int> rowHeights;
  std::vector<Cell> cells;  // row-major, rows x cols
  Font font;
  Color fixedTextColor = systemColor(SystemColor::WindowText);
  Color fixedBackground = systemColor(SystemColor::ButtonFace);
  Color cellTextColor = systemColor(SystemColor::WindowText);
  Color cellBackground = systemColor(SystemColor::Window);
  Color lineColor = rgb(192, 192, 192);
  std::optional<CellPos> focus;  // the focus cell
  bool showFocusMark = true;

  bool isFixed(int row, int col) const {
    return row < fixedRows || col < fixedCols || col >= cols - trailingFixedCols;
  }
  bool inside(int row, int col) const { return row >= 0 && col >= 0 && row < rows && col < cols; }
  const Cell& cell(int row, int col) const { return cells[static_cast<std::size_t>(row * cols + col)]; }
  // In pixels relative to the grid's top-left corner; empty when outside.
  Rect cellRect(int row, int col) const;
  // The cell under a point relative to the grid's corner, or nothing.
  std::optional<CellPos> cellAt(int x, int y) const;
  Color textColorOf(int row, int col) const;
  Color backgroundOf(int row, int col) const;
};

struct WindowInfo {
  std::string caption;
  int clientWidth = 0;
  int clientHeight = 0;
  int iconId = 0;
  Font font;                   // the default font of every control
  bool minimizeBox = true;
  bool dialogKeys = true;      // unhandled Enter presses the default button, Esc sends IDCANCEL (2)
  bool visible = false;        // set by the host while shown
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

enum class ChangeKind : std::uint8_t {
  Window,          // caption, size, icon, font, visibility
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
  // per control and per grid. Batches nest; prefer the BatchUpdate guard.
  void beginUpdate();
  void endUpdate();

  // --- the window ------------------------------------------------------------
  // Input messages of the view go to this platform window (UI_* messages).
  void setOwner(platform::WindowHandle owner);
  platform::WindowHandle owner() const;
  WindowInfo window() const;
  void setCaption(const std::string& caption);
  void setClientSize(int width, int height);
  void setIcon(int iconId);
  void setFont(const Font& font);
  void setDialogKeys(bool on);
  void setVisible(bool visible);  // the host's business
  void setMinimizeBox(bool on);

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
