// A window's menu bar as data: popups, items by command id, their state.
#pragma once

#include <string>
#include <vector>

namespace brevix::ui {

struct MenuItem {
  int id = 0;            // command id; 0 for popups and separators
  std::string text;      // "&" marks the mnemonic, "\t" starts the accelerator text
  std::string shortcut;  // the key that runs the command, shown beside the text ("Ctrl+O")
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

}  // namespace brevix::ui
