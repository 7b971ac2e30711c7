// A control of a window model, described as data: its kind, place, text,
// state and look. The model keeps them by id; views draw them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// How a control follows a resizable window as the user makes it larger
// (WindowModel::setClientSize): by default it keeps its place and size.
enum Follow : std::uint8_t {
  FOLLOW_NONE = 0,
  FOLLOW_RIGHT = 1,     // moves right as the window widens
  FOLLOW_BOTTOM = 2,    // moves down as the window grows taller
  STRETCH_WIDTH = 4,    // widens with the window
  STRETCH_HEIGHT = 8,   // grows taller with the window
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
  std::uint8_t follow = FOLLOW_NONE;  // Follow bits
  friend bool operator==(const Control&, const Control&) = default;
};

}  // namespace brevix::ui
