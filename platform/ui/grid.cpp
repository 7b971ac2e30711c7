#include "platform/ui/grid.h"

namespace brevix::ui {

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

}  // namespace brevix::ui
