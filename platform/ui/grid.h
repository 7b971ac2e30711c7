// The cells of a grid control as data, with the geometry and the colour
// defaults that views and the model's owner both need.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace brevix::ui {

// The sunken edge a view draws around a grid's cells, in pixels a side: a
// grid control's cells fill its rectangle less this edge.
inline constexpr int kGridFrame = 1;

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

}  // namespace brevix::ui
