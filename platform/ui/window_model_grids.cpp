#include "platform/ui/window_model.h"

#include <algorithm>
#include <utility>

#include "platform/ui/window_model_state.h"

namespace brevix::ui {

namespace {

constexpr int kDefaultColumnWidth = 50;
constexpr int kDefaultRowHeight = 18;

CellRange single(int row, int col) { return CellRange{row, col, row, col}; }

}  // namespace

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
