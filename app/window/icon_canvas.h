// A small anti-aliased painter for the program's own icons and bitmaps:
// shapes are inside-tests in a design space of `units` x `units`, painted
// over an RGBA canvas with 4 x 4 samples a pixel, then encoded as PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace brevix::app {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// An inside-test for design-space points, with a box that holds every
// inside point (painting visits only the pixels under that box).
struct Shape {
  std::function<bool(double x, double y)> inside;
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator()(double x, double y) const {
    return x >= left && x <= right && y >= top && y <= bottom && inside(x, y);
  }
};

Shape Circle(double cx, double cy, double radius);
Shape Ring(double cx, double cy, double radius, double width);
Shape RoundRect(double left, double top, double right, double bottom, double radius);
Shape Line(double ax, double ay, double bx, double by, double width);
Shape Polygon(std::vector<std::pair<double, double>> points);
Shape Union(std::vector<Shape> shapes);
Shape Minus(Shape shape, Shape hole);
Shape Intersect(Shape a, Shape b);

class IconCanvas {
 public:
  // A transparent canvas of width x height pixels; the design space spans
  // `unitsX` units across (the same scale vertically).
  IconCanvas(int width, int height, double unitsX);

  void Fill(const Rgba& colour);
  void Paint(const Shape& shape, const Rgba& colour);
  // A vertical gradient from `top` to `bottom` inside the shape.
  void PaintGradient(const Shape& shape, const Rgba& top, const Rgba& bottom);

  int width() const { return m_width; }
  int height() const { return m_height; }
  Rgba pixel(int x, int y) const { return m_pixels[static_cast<std::size_t>(y * m_width + x)]; }
  std::vector<std::uint8_t> EncodePng() const;

 private:
  template <typename ColourAt>
  void PaintWith(const Shape& shape, ColourAt colourAt);

  int m_width;
  int m_height;
  double m_scale;  // pixels per design unit
  std::vector<Rgba> m_pixels;
};

}  // namespace brevix::app
