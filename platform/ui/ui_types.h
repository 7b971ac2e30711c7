// Plain values shared by the window model and its views: rectangles,
// colours (fixed or taken from the desktop scheme) and fonts.
#pragma once

#include <cstdint>
#include <string>

namespace brevix::ui {

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Colours of the desktop scheme that controls are drawn with by default.
enum class SystemColor : std::uint8_t {
  None,  // not a scheme colour: r, g, b apply
  ButtonFace,
  ButtonText,
  ButtonHighlight,
  ButtonShadow,
  Light3D,
  DarkShadow3D,
  Window,
  WindowText,
  GrayText,
  Highlight,
  HighlightText,
};

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  SystemColor system = SystemColor::None;
  friend bool operator==(const Color&, const Color&) = default;
};

constexpr Color rgb(int r, int g, int b) {
  return Color{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
               static_cast<std::uint8_t>(b), SystemColor::None};
}
constexpr Color systemColor(SystemColor which) { return Color{0, 0, 0, which}; }

// The concrete colour: a scheme colour becomes the classic desktop value
// (the same on every machine, so shaded faces and screenshots are stable).
Color resolve(Color color);

struct Font {
  std::string face;     // e.g. "宋体"; a view maps it to an installed face
  int pointSize = 0;    // used when pixelHeight is 0
  int pixelHeight = 0;  // character cell height in pixels
  int pixelWidth = 0;   // average character width; 0 = the face's own
  bool bold = false;
  // Text that must be read character by character (hex digits): a view
  // takes a fixed-pitch face whose "l" and "1", "O" and "0" differ.
  bool fixedPitch = false;
  friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace brevix::ui
