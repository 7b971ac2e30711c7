// What the main window shows, read from its model as a user reads the
// screen: the edit mode, an error on the status line, the hex view's first
// row and the bytes on its page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/hexview/hex_text.h"
#include "app/hexview/hex_view.h"
#include "app/window/resource_ids.h"
#include "platform/ui/window_model.h"

namespace brevix::app::testing {

// True or false when the check box and the File menu's item agree on it,
// nothing when they do not.
inline std::optional<bool> ShownEditMode(const ui::WindowModel& model) {
  const bool box = model.isChecked(IDC_EDIT_MODE);
  if (box != model.isMenuItemChecked(ID_EDIT_MODE)) return std::nullopt;
  return box;
}

// The status line in the error colours: white on red.
inline bool StatusShowsError(const ui::WindowModel& model) {
  const std::optional<ui::Control> status = model.control(IDC_STATUS);
  return status && status->textColor == ui::rgb(255, 255, 255) && status->backgroundColor == ui::rgb(255, 0, 0);
}

// The image row in the grid's first row, by its address column; the
// largest value while the column shows no address.
inline std::uint64_t ShownTopRow(const ui::WindowModel& model) {
  const std::string address = model.cellText(IDC_HEX_GRID, 1, 0);
  if (address.empty() || address.find_first_not_of("0123456789ABCDEF") != std::string::npos) return UINT64_MAX;
  return std::stoull(address, nullptr, 16) / kRowBytes;
}

// The bytes on the page shown, up to the first grey cell: the working copy
// as far as the page shows it.
inline std::vector<std::uint8_t> ShownBytes(const ui::WindowModel& model) {
  std::vector<std::uint8_t> bytes;
  const std::optional<ui::Grid> grid = model.grid(IDC_HEX_GRID);
  if (!grid) return bytes;
  for (int row = 1; row <= kPageRows; ++row) {
    for (int col = 1; col <= kRowBytes; ++col) {
      if (grid->textColorOf(row, col) == kMarkBeyondColor) return bytes;
      bytes.push_back(ParseHexByte(model.cellText(IDC_HEX_GRID, row, col)).value_or(0));
    }
  }
  return bytes;
}

}  // namespace brevix::app::testing
