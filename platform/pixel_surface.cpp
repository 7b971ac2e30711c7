/*
 * Holds an in-memory grid of colours for a window and paints fixed-font text into it. A table maps
 * window handles to shared surfaces, and a device context takes a reference from it, then draws
 * with its own two colours. The table's mutex guards which surface a window has, while each
 * surface's own mutex guards its pixels. A context keeps its surface alive after that is replaced
 * or detached, but what it paints then no longer reaches the window's current surface.
 */
#include "platform/pixel_surface.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace brevix::platform {

namespace {

// Rows of a 5 x 7 glyph, bit 4 the leftmost column.
using Glyph = std::array<std::uint8_t, 7>;

constexpr Glyph kBox = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};
// All rows are zero, so a blank shows only the background.
constexpr Glyph kBlank = {};
constexpr Glyph kPercent = {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03};
// Indexed by the digit's value, so the order matters. In the second row of "1", 0x0C is 01100 and
// lights columns 1 and 2.
constexpr std::array<Glyph, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

const Glyph& glyphOf(char c) {
  if (c >= '0' && c <= '9') return kDigits[static_cast<std::size_t>(c - '0')];
  if (c == '%') return kPercent;
  if (c == ' ') return kBlank;
  return kBox;
}

// Rectangles that do not meet give a right edge at or before the left, or a bottom at or above the
// top; loops over such a result do not run and contains refuses every point.
SurfaceRect intersect(const SurfaceRect& a, const SurfaceRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool contains(const SurfaceRect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

struct SurfaceTable {
  std::mutex mutex;
  std::map<WindowHandle, std::shared_ptr<PixelSurface>> surfaces;
};

SurfaceTable& surfaceTable() {
  static SurfaceTable table;
  return table;
}

}  // namespace

// Negative sizes become 0. The pixel count is computed from the width_ and height_ members, so
// they must stay declared before pixels_.
PixelSurface::PixelSurface(int width, int height, Colour fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

Colour PixelSurface::pixel(int x, int y) const {
  std::lock_guard guard(mutex_);
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kButtonFace;
  // Rows are stored one after another: at width 10, the point (3, 2) is element 2 * 10 + 3 = 23.
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)];
}

void PixelSurface::fill(Colour colour) {
  std::lock_guard guard(mutex_);
  std::fill(pixels_.begin(), pixels_.end(), colour);
}

TextExtent PixelSurface::measureText(std::string_view text) {
  // Counts bytes, as drawing does, so a two-byte UTF-8 character takes two cells.
  return {static_cast<int>(text.size()) * kCellWidth, kCellHeight};
}

// Takes no lock, because the caller already holds the non-recursive mutex_. The clip must lie
// within the surface, since it is the only bounds check before the write.
void PixelSurface::put(int x, int y, Colour colour, const SurfaceRect& clip) {
  if (!contains(clip, x, y)) return;
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
          static_cast<std::size_t>(x)] = colour;
}

void PixelSurface::drawTextOpaque(int x, int y, std::string_view text, SurfaceRect clip,
                                  Colour foreground, Colour background) {
  std::lock_guard guard(mutex_);
  const SurfaceRect area = intersect(clip, {0, 0, width_, height_});
  // The background covers the whole clipped area, not just the cells under the text.
  for (int row = area.top; row < area.bottom; ++row) {
    for (int column = area.left; column < area.right; ++column) put(column, row, background, area);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph& glyph = glyphOf(text[i]);
    // With x = 10 the second character starts at 16; its glyph covers columns 16 to 20, and 21 is
    // the gap before the next cell.
    const int cellLeft = x + static_cast<int>(i) * kCellWidth;
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        // Column 0 tests bit 4 and column 4 tests bit 0.
        if ((glyph[static_cast<std::size_t>(row)] >> (4 - column)) & 1) {
          put(cellLeft + column, y + row, foreground, area);
        }
      }
    }
  }
}

bool attachPixelSurface(WindowHandle window, int width, int height, Colour fill) {
  if (!isWindow(window) || width <= 0 || height <= 0) return false;
  SurfaceTable& table = surfaceTable();
  std::lock_guard guard(table.mutex);
  table.surfaces[window] = std::make_shared<PixelSurface>(width, height, fill);
  return true;
}

std::shared_ptr<PixelSurface> pixelSurface(WindowHandle window) {
  if (!isWindow(window)) return nullptr;
  SurfaceTable& table = surfaceTable();
  std::lock_guard guard(table.mutex);
  const auto found = table.surfaces.find(window);
  return found == table.surfaces.end() ? nullptr : found->second;
}

void detachPixelSurface(WindowHandle window) {
  SurfaceTable& table = surfaceTable();
  std::lock_guard guard(table.mutex);
  // Does not ask whether the window still exists, so an entry can be removed after its window has
  // gone.
  table.surfaces.erase(window);
}

DeviceContext DeviceContext::ofWindow(WindowHandle window) {
  DeviceContext context;
  context.surface_ = pixelSurface(window);
  return context;
}

Colour DeviceContext::setTextColour(Colour colour) { return std::exchange(text_, colour); }

Colour DeviceContext::setBackColour(Colour colour) { return std::exchange(back_, colour); }

TextExtent DeviceContext::textExtent(std::string_view text) const {
  return PixelSurface::measureText(text);
}

SurfaceRect DeviceContext::clientRect() const {
  if (!surface_) return {};
  return {0, 0, surface_->width(), surface_->height()};
}

bool DeviceContext::textOutOpaque(int x, int y, const SurfaceRect& clip, std::string_view text) {
  if (!surface_) return false;
  surface_->drawTextOpaque(x, y, text, clip, text_, back_);
  return true;
}

// Drops only this context's reference; the table keeps its own. A second call finds nothing and
// returns 0.
int DeviceContext::release() {
  if (!surface_) return 0;
  surface_.reset();
  return 1;
}

}  // namespace brevix::platform
