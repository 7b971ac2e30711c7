// What a user reads in a window: its caption, every control's text and
// tooltip, the menu's items and the grid's header row; and a look for the
// original's Chinese in a text.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/window_model.h"

namespace brevix::app::testing {

// Characters of Chinese writing: CJK ideographs, CJK punctuation and the
// full-width forms the original's texts use ("！", "，", "：").
inline bool HasChinese(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t code = c;
    std::size_t length = 1;
    if (c >= 0xF0) {
      length = 4;
      code = c & 0x07;
    } else if (c >= 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xC0) {
      length = 2;
      code = c & 0x1F;
    }
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if ((code >= 0x3000 && code <= 0x303F) || (code >= 0x3400 && code <= 0x9FFF) ||
        (code >= 0xFF00 && code <= 0xFFEF)) {
      return true;
    }
    i += length;
  }
  return false;
}

// `except`: menu items whose text is left out (a language's own name).
inline std::vector<std::string> ShownTexts(const ui::WindowModel& model, const std::vector<int>& except = {}) {
  std::vector<std::string> texts{model.window().caption};
  for (const ui::Control& control : model.controls()) {
    texts.push_back(control.text);
    texts.push_back(control.tooltip);
    if (control.kind == ui::ControlKind::Grid) {
      const std::optional<ui::Grid> grid = model.grid(control.id);
      for (int col = 0; grid && col < grid->cols; ++col) texts.push_back(model.cellText(control.id, 0, col));
    }
  }
  std::vector<const std::vector<ui::MenuItem>*> lists;
  const ui::Menu menu = model.menu();
  lists.push_back(&menu.popups);
  lists.push_back(&menu.systemItems);
  while (!lists.empty()) {
    const std::vector<ui::MenuItem>* items = lists.back();
    lists.pop_back();
    for (const ui::MenuItem& item : *items) {
      if (std::find(except.begin(), except.end(), item.id) != except.end() && item.id != 0) continue;
      texts.push_back(item.text);
      if (!item.items.empty()) lists.push_back(&item.items);
    }
  }
  return texts;
}

// The texts of `texts` that hold Chinese.
inline std::vector<std::string> ChineseAmong(const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  for (const std::string& text : texts) {
    if (HasChinese(text)) found.push_back(text);
  }
  return found;
}

}  // namespace brevix::app::testing
