// Pixels for platform windows: a window may carry a surface (its client
// area) that code paints through a device context and that tests and views
// read back. Text uses one built-in fixed font (6 x 8 cells, 5 x 7 glyphs
// for digits, '%' and blank; other characters draw as a hollow box).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/message_queue.h"

namespace brevix::platform {

using Colour = std::uint32_t;  // 0x00BBGGRR, as COLORREF
constexpr Colour kBlack = 0x000000;
constexpr Colour kWhite = 0xFFFFFF;
constexpr Colour kRed = 0x0000FF;
constexpr Colour kBlue = 0xFF0000;
constexpr Colour kButtonFace = 0xC0C0C0;

// Right and bottom are exclusive.
struct SurfaceRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct TextExtent {
  int width = 0, height = 0;
};

class PixelSurface {
 public:
  static constexpr int kCellWidth = 6;
  static constexpr int kCellHeight = 8;

  PixelSurface(int width, int height, Colour fill = kButtonFace);

  int width() const { return width_; }
  int height() const { return height_; }
  // The colour at (x, y); kButtonFace outside the surface.
  Colour pixel(int x, int y) const;
  void fill(Colour colour);

  static TextExtent measureText(std::string_view text);
  // Fills `clip` with `background`, then draws the text's glyph pixels in
  // `foreground`, all clipped to `clip` and to the surface.
  void drawTextOpaque(int x, int y, std::string_view text, SurfaceRect clip, Colour foreground,
                      Colour background);

 private:
  void put(int x, int y, Colour colour, const SurfaceRect& clip);

  mutable std::mutex mutex_;
  int width_, height_;
  std::vector<Colour> pixels_;
};

// Gives `window` a surface of the size (replacing one it had); false when
// it is not a window or a size is not positive.
bool attachPixelSurface(WindowHandle window, int width, int height, Colour fill = kButtonFace);
// The window's surface, or null when it is not a window or has none.
std::shared_ptr<PixelSurface> pixelSurface(WindowHandle window);
void detachPixelSurface(WindowHandle window);

// Painting state over a window's surface, as GetDC gives it: text colour
// black, background white.
class DeviceContext {
 public:
  // Invalid when the window has no surface.
  static DeviceContext ofWindow(WindowHandle window);

  bool valid() const { return surface_ != nullptr; }
  Colour setTextColour(Colour colour);  // the previous one
  Colour setBackColour(Colour colour);  // the previous one
  TextExtent textExtent(std::string_view text) const;
  SurfaceRect clientRect() const;
  // Opaque, clipped text output; false on an invalid context.
  bool textOutOpaque(int x, int y, const SurfaceRect& clip, std::string_view text);
  // 1 when a surface was released.
  int release();

 private:
  std::shared_ptr<PixelSurface> surface_;
  Colour text_ = kBlack;
  Colour back_ = kWhite;
};

}  // namespace brevix::platform
