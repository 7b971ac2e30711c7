// The main window as data: its controls (template 102) and menu (154).
#pragma once

#include <vector>

#include "app/language/translation.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

inline constexpr const char* kMainWindowCaption = N_("QARM_Brevix Flash Programmer");
inline constexpr int kMainWindowWidth = 800;
inline constexpr int kMainWindowHeight = 556;
inline constexpr const char* kDialogFontFace = "宋体";
inline constexpr int kDialogFontPoints = 10;

// Every control with its kind, place and first text and state.
std::vector<ui::Control> MainWindowControls();

// The menu bar as loaded, before set-up adds the item bitmaps.
ui::Menu MainMenu();

// Picture of each menu item: checked and unchecked bitmap ids.
struct MenuBitmap {
  int command;
  int unchecked;
  int checked;
};
const std::vector<MenuBitmap>& MenuBitmaps();

// Icon and tooltip of each decorated button.
struct ButtonDecoration {
  int id;
  int icon;
  const char* tooltip;
};
const std::vector<ButtonDecoration>& ButtonDecorations();

// The ten buttons that sound on hover and click (the check box only clicks).
const std::vector<int>& SoundingButtons();

}  // namespace brevix::app
