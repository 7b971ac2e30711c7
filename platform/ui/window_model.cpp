#include "platform/ui/window_model.h"

#include <algorithm>
#include <map>
#include <utility>

namespace brevix::ui {

namespace {

constexpr int kDefaultColumnWidth = 50;
constexpr int kDefaultRowHeight = 18;

// Characters, not bytes: selections count what the user sees.
int utf8Length(const std::string& text) {
  int count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

Selection clampSelection(Selection s, const std::string& text) {
  const int length = utf8Length(text);
  s.start = std::clamp(s.start, 0, length);
  s.end = std::clamp(s.end, 0, length);
  return s;
}

int clampPosition(const Control& c, int position) {
  const Range& r = c.range;
  int top = r.max;
  if (c.kind == ControlKind::ScrollBar && r.page > 1) top = r.max - (r.page - 1);
  return std::clamp(position, r.min, std::max(r.min, top));
}

void merge(std::vector<Change>& pending, const Change& change) {
  const bool structural = change.kind == ChangeKind::ControlAdded || change.kind == ChangeKind::ControlRemoved;
  if (!structural) {
    for (Change& known : pending) {
      if (known.kind != change.kind || known.id != change.id) continue;
      if (change.kind == ChangeKind::GridCells) known.cells.unite(change.cells);
      return;
    }
  }
  pending.push_back(change);
}

MenuItem* findItem(std::vector<MenuItem>& items, int id) {
  for (MenuItem& item : items) {
    if (!item.separator && item.items.empty() && item.id == id) return &item;
    if (MenuItem* inner = findItem(item.items, id)) return inner;
  }
  return nullptr;
}

CellRange single(int row, int col) { return CellRange{row, col, row, col}; }

}  // namespace

void CellRange::unite(const CellRange& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  top = std::min(top, other.top);
  left = std::min(left, other.left);
  bottom = std::max(bottom, other.bottom);
  right = std::max(right, other.right);
}

Rect Grid::cellRect(int row, int col) const {
  if (!inside(row, col)) return Rect{};
  Rect r;
  for (int c = 0; c < col; ++c) r.x += colWidths[static_cast<std::size_t>(c)];
  for (int k = 0; k < row; ++k) r.y += rowHeights[static_cast<std::size_t>(k)];
  r.w = colWidths[static_cast<std::size_t>(col)];
  r.h = rowHeights[static_cast<std::size_t>(row)];
  return r;
}

std::optional<CellPos> Grid::cellAt(int x, int y) const {
  if (x < 0 || y < 0) return std::nullopt;
  int row = 0;
  for (int top = 0; row < rows; ++row) {
    top += rowHeights[static_cast<std::size_t>(row)];
    if (y < top) break;
  }
  int col = 0;
  for (int left = 0; col < cols; ++col) {
    left += colWidths[static_cast<std::size_t>(col)];
    if (x < left) break;
  }
  if (row >= rows || col >= cols) return std::nullopt;
  return CellPos{row, col};
}

Color Grid::textColorOf(int row, int col) const {
  const Cell& c = cell(row, col);
  if (c.textColor) return *c.textColor;
  return isFixed(row, col) ? fixedTextColor : cellTextColor;
}

Color Grid::backgroundOf(int row, int col) const {
  const Cell& c = cell(row, col);
  if (c.backgroundColor) return *c.backgroundColor;
  return isFixed(row, col) ? fixedBackground : cellBackground;
}

struct WindowModel::State {
  platform::WindowHandle owner = nullptr;
  WindowInfo window;
  std::vector<Control> controls;
  std::map<int, Grid> grids;
  Menu menu;
  int focus = 0;
  int batchDepth = 0;
  std::vector<Change> pending;
  std::vector<std::pair<ObserverToken, Observer>> observers;
  ObserverToken nextToken = 1;

  Control* find(int id) {
    if (id == kStaticId) return nullptr;
    for (Control& c : controls) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
  Grid* findGrid(int id) {
    auto it = grids.find(id);
    return it == grids.end() ? nullptr : &it->second;
  }
};

WindowModel::WindowModel() : state_(std::make_unique<State>()) {}
WindowModel::~WindowModel() = default;

// --- notifications -----------------------------------------------------------

WindowModel::ObserverToken WindowModel::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  const ObserverToken token = state_->nextToken++;
  state_->observers.emplace_back(token, std::move(observer));
  return token;
}

void WindowModel::removeObserver(ObserverToken token) {
  // Taking the delivery lock waits for a notification in progress.
  std::lock_guard delivering(notifyMutex_);
  std::lock_guard lock(mutex_);
  std::erase_if(state_->observers, [token](const auto& entry) { return entry.first == token; });
}

void WindowModel::beginUpdate() {
  std::lock_guard lock(mutex_);
  ++state_->batchDepth;
}

void WindowModel::endUpdate() {
  std::vector<Change> changes;
  {
    std::lock_guard lock(mutex_);
    if (state_->batchDepth == 0) return;
    if (--state_->batchDepth > 0) return;
    changes.swap(state_->pending);
  }
  if (!changes.empty()) deliver(std::move(changes));
}

void WindowModel::raise(std::unique_lock<std::mutex>& lock, const Change& change) {
  if (state_->batchDepth > 0) {
    merge(state_->pending, change);
    return;
  }
  lock.unlock();
  deliver({change});
}

void WindowModel::deliver(std::vector<Change> changes) {
  std::lock_guard delivering(notifyMutex_);
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : state_->observers) observers.push_back(entry.second);
  }
  for (const Observer& observer : observers) observer(*this, changes);
}

template <typename Fn>
bool WindowModel::editWindow(Fn&& fn) {
  std::unique_lock lock(mutex_);
  const WindowInfo before = state_->window;
  fn(state_->window);
  if (state_->window == before) return false;
  raise(lock, Change{ChangeKind::Window, 0, {}});
  return true;
}

template <typename Fn>
bool WindowModel::editControl(int id, Fn&& fn) {
  std::unique_lock lock(mutex_);
  Control* control = state_->find(id);
  if (!control) return false;
  const Control before = *control;
  fn(*control);
  control->id = before.id;  // identity and kind are fixed at creation
  control->kind = before.kind;
  if (*control == before) return true;
  raise(lock, Change{ChangeKind::Control, id, {}});
  return true;
}

template <typename Fn>
bool WindowModel::editGrid(int id, ChangeKind kind, const CellRange& cells, Fn&& fn) {
  std::unique_lock lock(mutex_);
  Grid* grid = state_->findGrid(id);
  if (!grid) return false;
  // fn answers whether it changed anything, or nothing when the request is invalid.
  const std::optional<bool> changed = fn(*grid);
  if (!changed) return false;
  if (*changed) raise(lock, Change{kind, id, cells});
  return true;
}

template <typename Fn>
std::optional<bool> WindowModel::editMenuItem(int id, Fn&& fn) {
  std::unique_lock lock(mutex_);
  MenuItem* item = findItem(state_->menu.popups, id);
  if (!item) return std::nullopt;
  const MenuItem before = *item;
  const bool previous = fn(*item);
  if (!(*item == before)) raise(lock, Change{ChangeKind::Menu, 0, {}});
  return previous;
}

// --- the window ----------------------------------------------------------------

void WindowModel::setOwner(platform::WindowHandle owner) {
  std::lock_guard lock(mutex_);
  state_->owner = owner;
}

platform::WindowHandle WindowModel::owner() const {
  std::lock_guard lock(mutex_);
  return state_->owner;
}

WindowInfo WindowModel::window() const {
  std::lock_guard lock(mutex_);
  return state_->window;
}

void WindowModel::setCaption(const std::string& caption) {
  editWindow([&](WindowInfo& w) { w.caption = caption; });
}

void WindowModel::setClientSize(int width, int height) {
  editWindow([&](WindowInfo& w) {
    w.clientWidth = width;
    w.clientHeight = height;
  });
}

void WindowModel::setIcon(int iconId) {
  editWindow([&](WindowInfo& w) { w.iconId = iconId; });
}

void WindowModel::setFont(const Font& font) {
  editWindow([&](WindowInfo& w) { w.font = font; });
}

void WindowModel::setDialogKeys(bool on) {
  editWindow([&](WindowInfo& w) { w.dialogKeys = on; });
}

void WindowModel::setVisible(bool visible) {
  editWindow([&](WindowInfo& w) { w.visible = visible; });
}

void WindowModel::setMinimizeBox(bool on) {
  editWindow([&](WindowInfo& w) { w.minimizeBox = on; });
}

// --- controls ------------------------------------------------------------------

bool WindowModel::addControl(const Control& control) {
  std::unique_lock lock(mutex_);
  if (state_->find(control.id)) return false;
  Control added = control;
  added.selection = clampSelection(added.selection, added.text);
  state_->controls.push_back(added);
  if (control.kind == ControlKind::Grid && control.id != kStaticId) state_->grids[control.id] = Grid{};
  raise(lock, Change{ChangeKind::ControlAdded, control.id, {}});
  return true;
}

bool WindowModel::removeControl(int id) {
  std::unique_lock lock(mutex_);
  auto& controls = state_->controls;
  auto it = std::find_if(controls.begin(), controls.end(), [id](const Control& c) { return c.id == id; });
  if (id == kStaticId || it == controls.end()) return false;
  controls.erase(it);
  state_->grids.erase(id);
  if (state_->focus == id) state_->focus = 0;
  raise(lock, Change{ChangeKind::ControlRemoved, id, {}});
  return true;
}

std::optional<Control> WindowModel::control(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  if (!c) return std::nullopt;
  return *c;
}

std::vector<Control> WindowModel::controls() const {
  std::lock_guard lock(mutex_);
  return state_->controls;
}

bool WindowModel::hasControl(int id) const {
  std::lock_guard lock(mutex_);
  return state_->find(id) != nullptr;
}

bool WindowModel::updateControl(int id, const std::function<void(Control&)>& edit) {
  return editControl(id, [&](Control& c) {
    edit(c);
    c.selection = clampSelection(c.selection, c.text);
  });
}

bool WindowModel::setText(int id, const std::string& text) {
  return editControl(id, [&](Control& c) {
    if (c.text == text) return;
    c.text = text;
    c.selection = c.kind == ControlKind::Edit ? Selection{} : clampSelection(c.selection, text);
  });
}

std::string WindowModel::text(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c ? c->text : std::string();
}

bool WindowModel::setEnabled(int id, bool enabled) {
  return editControl(id, [&](Control& c) { c.enabled = enabled; });
}

bool WindowModel::isEnabled(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c && c->enabled;
}

bool WindowModel::setVisibleControl(int id, bool visible) {
  return editControl(id, [&](Control& c) { c.visible = visible; });
}

bool WindowModel::isVisibleControl(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c && c->visible;
}

bool WindowModel::setChecked(int id, bool checked) {
  std::optional<Control> target = control(id);
  if (!target) return false;
  BatchUpdate batch(*this);
  if (checked && target->kind == ControlKind::RadioButton) {
    for (const Control& other : controls()) {
      if (other.id != id && other.kind == ControlKind::RadioButton && other.radioGroup == target->radioGroup) {
        editControl(other.id, [](Control& c) { c.checked = false; });
      }
    }
  }
  return editControl(id, [&](Control& c) { c.checked = checked; });
}

bool WindowModel::isChecked(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c && c->checked;
}

bool WindowModel::setRect(int id, const Rect& rect) {
  return editControl(id, [&](Control& c) { c.rect = rect; });
}

std::optional<Rect> WindowModel::rect(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  if (!c) return std::nullopt;
  return c->rect;
}

bool WindowModel::setTooltip(int id, const std::string& tooltip) {
  return editControl(id, [&](Control& c) { c.tooltip = tooltip; });
}

bool WindowModel::setSelection(int id, Selection selection) {
  return editControl(id, [&](Control& c) { c.selection = clampSelection(selection, c.text); });
}

Selection WindowModel::selection(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c ? c->selection : Selection{};
}

bool WindowModel::userEdit(int id, const std::string& text, Selection selection) {
  return editControl(id, [&](Control& c) {
    c.text = text;
    c.selection = clampSelection(selection, text);
  });
}

bool WindowModel::setItems(int id, const std::vector<std::string>& items) {
  return editControl(id, [&](Control& c) {
    if (c.items == items) return;
    c.items = items;
    c.currentItem = -1;
  });
}

bool WindowModel::setCurrentItem(int id, int index) {
  return editControl(id, [&](Control& c) {
    const bool valid = index >= 0 && static_cast<std::size_t>(index) < c.items.size();
    c.currentItem = valid ? index : -1;
    if (valid && c.kind == ControlKind::ComboBox) c.text = c.items[static_cast<std::size_t>(index)];
  });
}

int WindowModel::currentItem(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c ? c->currentItem : -1;
}

bool WindowModel::setRange(int id, int min, int max) {
  return editControl(id, [&](Control& c) {
    c.range.min = min;
    c.range.max = max;
    c.range.position = clampPosition(c, c.range.position);
  });
}

bool WindowModel::setPage(int id, int page) {
  return editControl(id, [&](Control& c) {
    c.range.page = std::max(0, page);
    c.range.position = clampPosition(c, c.range.position);
  });
}

bool WindowModel::setPosition(int id, int position) {
  return editControl(id, [&](Control& c) { c.range.position = clampPosition(c, position); });
}

std::optional<Range> WindowModel::range(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  if (!c) return std::nullopt;
  return c->range;
}

bool WindowModel::setColors(int id, std::optional<Color> text, std::optional<Color> background) {
  return editControl(id, [&](Control& c) {
    c.textColor = text;
    c.backgroundColor = background;
  });
}

bool WindowModel::setBarColor(int id, std::optional<Color> bar) {
  return editControl(id, [&](Control& c) { c.barColor = bar; });
}

bool WindowModel::setControlFont(int id, std::optional<Font> font) {
  return editControl(id, [&](Control& c) { c.font = font; });
}

bool WindowModel::setIcons(int id, int iconOut, int iconIn) {
  return editControl(id, [&](Control& c) {
    c.look.iconOut = iconOut;
    c.look.iconIn = iconIn;
  });
}

bool WindowModel::setSounds(int id, const std::string& hover, const std::string& click) {
  return editControl(id, [&](Control& c) {
    c.hoverSound = hover;
    c.clickSound = click;
  });
}

// --- keyboard focus --------------------------------------------------------------

void WindowModel::setFocus(int id) {
  std::unique_lock lock(mutex_);
  if (id != 0 && !state_->find(id)) id = 0;
  if (state_->focus == id) return;
  state_->focus = id;
  raise(lock, Change{ChangeKind::Focus, id, {}});
}

int WindowModel::focus() const {
  std::lock_guard lock(mutex_);
  return state_->focus;
}

// --- menu --------------------------------------------------------------------------

void WindowModel::setMenu(const Menu& menu) {
  std::unique_lock lock(mutex_);
  if (state_->menu == menu) return;
  state_->menu = menu;
  raise(lock, Change{ChangeKind::Menu, 0, {}});
}

Menu WindowModel::menu() const {
  std::lock_guard lock(mutex_);
  return state_->menu;
}

std::optional<MenuItem> WindowModel::menuItem(int id) const {
  std::lock_guard lock(mutex_);
  const MenuItem* item = findItem(state_->menu.popups, id);
  if (!item) return std::nullopt;
  return *item;
}

std::optional<bool> WindowModel::enableMenuItem(int id, bool enable) {
  return editMenuItem(id, [&](MenuItem& item) {
    const bool previous = item.choosable();
    item.enabled = enable;
    item.grayed = !enable;
    return previous;
  });
}

std::optional<bool> WindowModel::checkMenuItem(int id, bool checked) {
  return editMenuItem(id, [&](MenuItem& item) {
    const bool previous = item.checked;
    item.checked = checked;
    return previous;
  });
}

bool WindowModel::isMenuItemChecked(int id) const {
  const std::optional<MenuItem> item = menuItem(id);
  return item && item->checked;
}

bool WindowModel::isMenuItemChoosable(int id) const {
  const std::optional<MenuItem> item = menuItem(id);
  return item && item->choosable();
}

bool WindowModel::setMenuItemBitmaps(int id, int unchecked, int checked) {
  return editMenuItem(id, [&](MenuItem& item) {
           item.bitmapUnchecked = unchecked;
           item.bitmapChecked = checked;
           return true;
         })
      .has_value();
}

// --- grids -----------------------------------------------------------------------

bool WindowModel::setGridSize(int id, int rows, int cols, int fixedRows, int fixedCols, int trailingFixedCols) {
  if (rows < 0 || cols < 0) return false;
  return editGrid(id, ChangeKind::GridLayout, {}, [&](Grid& g) -> std::optional<bool> {
    std::vector<Cell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int r = 0; r < std::min(rows, g.rows); ++r) {
      for (int c = 0; c < std::min(cols, g.cols); ++c) {
        cells[static_cast<std::size_t>(r * cols + c)] = g.cell(r, c);
      }
    }
    g.cells = std::move(cells);
    g.rows = rows;
    g.cols = cols;
    g.fixedRows = std::clamp(fixedRows, 0, rows);
    g.fixedCols = std::clamp(fixedCols, 0, cols);
    g.trailingFixedCols = std::clamp(trailingFixedCols, 0, cols);
    g.colWidths.resize(static_cast<std::size_t>(cols), kDefaultColumnWidth);
    g.rowHeights.resize(static_cast<std::size_t>(rows), kDefaultRowHeight);
    if (g.focus && (!g.inside(g.focus->row, g.focus->col) || g.isFixed(g.focus->row, g.focus->col))) {
      g.focus.reset();
    }
    return true;
  });
}

bool WindowModel::setColumnWidth(int id, int col, int width) {
  return editGrid(id, ChangeKind::GridLayout, {}, [&](Grid& g) -> std::optional<bool> {
    if (col < 0 || col >= g.cols || width < 0) return std::nullopt;
    int& w = g.colWidths[static_cast<std::size_t>(col)];
    return std::exchange(w, width) != width;
  });
}

bool WindowModel::setRowHeight(int id, int row, int height) {
  return editGrid(id, ChangeKind::GridLayout, {}, [&](Grid& g) -> std::optional<bool> {
    if (row < 0 || row >= g.rows || height < 0) return std::nullopt;
    int& h = g.rowHeights[static_cast<std::size_t>(row)];
    return std::exchange(h, height) != height;
  });
}

bool WindowModel::setGridFont(int id, const Font& font) {
  return editGrid(id, ChangeKind::GridLayout, {}, [&](Grid& g) -> std::optional<bool> {
    return !(std::exchange(g.font, font) == font);
  });
}

bool WindowModel::setGridColors(int id, Color fixedText, Color fixedBackground, Color cellText, Color cellBackground) {
  return editGrid(id, ChangeKind::GridLayout, {}, [&](Grid& g) -> std::optional<bool> {
    const bool changed = !(g.fixedTextColor == fixedText && g.fixedBackground == fixedBackground &&
                           g.cellTextColor == cellText && g.cellBackground == cellBackground);
    g.fixedTextColor = fixedText;
    g.fixedBackground = fixedBackground;
    g.cellTextColor = cellText;
    g.cellBackground = cellBackground;
    return changed;
  });
}

namespace {
template <typename Fn>
std::optional<bool> editCell(Grid& g, int row, int col, Fn&& fn) {
  if (!g.inside(row, col)) return std::nullopt;
  Cell& cell = g.cells[static_cast<std::size_t>(row * g.cols + col)];
  const Cell before = cell;
  fn(cell);
  return !(cell == before);
}
}  // namespace

bool WindowModel::setCellText(int id, int row, int col, const std::string& text) {
  return editGrid(id, ChangeKind::GridCells, single(row, col),
                  [&](Grid& g) { return editCell(g, row, col, [&](Cell& c) { c.text = text; }); });
}

bool WindowModel::setCellTextColor(int id, int row, int col, std::optional<Color> color) {
  return editGrid(id, ChangeKind::GridCells, single(row, col),
                  [&](Grid& g) { return editCell(g, row, col, [&](Cell& c) { c.textColor = color; }); });
}

bool WindowModel::setCellBackground(int id, int row, int col, std::optional<Color> color) {
  return editGrid(id, ChangeKind::GridCells, single(row, col),
                  [&](Grid& g) { return editCell(g, row, col, [&](Cell& c) { c.backgroundColor = color; }); });
}

std::optional<Cell> WindowModel::cell(int id, int row, int col) const {
  std::lock_guard lock(mutex_);
  Grid* g = state_->findGrid(id);
  if (!g || !g->inside(row, col)) return std::nullopt;
  return g->cell(row, col);
}

std::string WindowModel::cellText(int id, int row, int col) const {
  const std::optional<Cell> c = cell(id, row, col);
  return c ? c->text : std::string();
}

bool WindowModel::setFocusCell(int id, int row, int col) {
  return editGrid(id, ChangeKind::GridFocus, {}, [&](Grid& g) -> std::optional<bool> {
    if (!g.inside(row, col) || g.isFixed(row, col)) return std::nullopt;
    const CellPos wanted{row, col};
    if (g.focus == wanted) return false;
    g.focus = wanted;
    return true;
  });
}

bool WindowModel::clearFocusCell(int id) {
  return editGrid(id, ChangeKind::GridFocus, {}, [&](Grid& g) -> std::optional<bool> {
    const bool had = g.focus.has_value();
    g.focus.reset();
    return had;
  });
}

std::optional<CellPos> WindowModel::focusCell(int id) const {
  std::lock_guard lock(mutex_);
  Grid* g = state_->findGrid(id);
  if (!g) return std::nullopt;
  return g->focus;
}

bool WindowModel::setShowFocusMark(int id, bool show) {
  return editGrid(id, ChangeKind::GridFocus, {}, [&](Grid& g) -> std::optional<bool> {
    return std::exchange(g.showFocusMark, show) != show;
  });
}

std::optional<Rect> WindowModel::cellRect(int id, int row, int col) const {
  std::lock_guard lock(mutex_);
  Grid* g = state_->findGrid(id);
  if (!g || !g->inside(row, col)) return std::nullopt;
  return g->cellRect(row, col);
}

std::optional<Grid> WindowModel::grid(int id) const {
  std::lock_guard lock(mutex_);
  Grid* g = state_->findGrid(id);
  if (!g) return std::nullopt;
  return *g;
}

std::vector<Cell> WindowModel::cells(int id, const CellRange& range) const {
  std::lock_guard lock(mutex_);
  std::vector<Cell> out;
  Grid* g = state_->findGrid(id);
  if (!g || range.empty()) return out;
  const int top = std::max(range.top, 0);
  const int left = std::max(range.left, 0);
  const int bottom = std::min(range.bottom, g->rows - 1);
  const int right = std::min(range.right, g->cols - 1);
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) out.push_back(g->cell(r, c));
  }
  return out;
}

}  // namespace brevix::ui
