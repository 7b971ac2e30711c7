#include "app/window/icon_canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace brevix::app {
namespace {

constexpr int kSamples = 4;  // per axis

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Source-over compositing of straight-alpha colours.
Rgba Over(const Rgba& dst, const Rgba& src, double coverage) {
  const double sa = src.a / 255.0 * coverage;
  const double da = dst.a / 255.0;
  const double oa = sa + da * (1.0 - sa);
  if (oa <= 0.0) return Rgba{0, 0, 0, 0};
  auto channel = [&](std::uint8_t s, std::uint8_t d) {
    return static_cast<std::uint8_t>(std::lround((s * sa + d * da * (1.0 - sa)) / oa));
  };
  return Rgba{channel(src.r, dst.r), channel(src.g, dst.g), channel(src.b, dst.b),
              static_cast<std::uint8_t>(std::lround(oa * 255.0))};
}

Rgba Mix(const Rgba& a, const Rgba& b, double t) {
  auto channel = [&](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * Clamp01(t)));
  };
  return Rgba{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

// --- PNG: stored (uncompressed) deflate blocks are enough for tiny images.

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& body) {
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  std::vector<std::uint8_t> typed(type.begin(), type.end());
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutU32(out, Crc32(typed.data(), typed.size()));
}

std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> z = {0x78, 0x01};
  constexpr std::size_t kBlock = 65535;
  std::size_t offset = 0;
  do {
    const std::size_t n = std::min(kBlock, raw.size() - offset);
    const bool last = offset + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
             raw.begin() + static_cast<std::ptrdiff_t>(offset + n));
    offset += n;
  } while (offset < raw.size());
  PutU32(z, Adler32(raw));
  return z;
}

}  // namespace

Shape Circle(double cx, double cy, double radius) {
  return {[=](double x, double y) { return std::hypot(x - cx, y - cy) <= radius; }, cx - radius, cy - radius,
          cx + radius, cy + radius};
}

Shape Ring(double cx, double cy, double radius, double width) {
  const double outer = radius + width / 2;
  return {[=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - radius) <= width / 2; },
          cx - outer, cy - outer, cx + outer, cy + outer};
}

Shape RoundRect(double left, double top, double right, double bottom, double radius) {
  return {[=](double x, double y) {
            const double qx = std::max({left + radius - x, 0.0, x - (right - radius)});
            const double qy = std::max({top + radius - y, 0.0, y - (bottom - radius)});
            return qx * qx + qy * qy <= radius * radius;
          },
          left, top, right, bottom};
}

Shape Line(double ax, double ay, double bx, double by, double width) {
  const double half = width / 2;
  return {[=](double x, double y) {
            const double dx = bx - ax, dy = by - ay;
            const double lengthSquared = dx * dx + dy * dy;
            const double t =
                lengthSquared > 0 ? Clamp01(((x - ax) * dx + (y - ay) * dy) / lengthSquared) : 0.0;
            return std::hypot(x - (ax + t * dx), y - (ay + t * dy)) <= half;
          },
          std::min(ax, bx) - half, std::min(ay, by) - half, std::max(ax, bx) + half, std::max(ay, by) + half};
}

Shape Polygon(std::vector<std::pair<double, double>> points) {
  Shape shape;
  shape.left = shape.top = 1e9;
  shape.right = shape.bottom = -1e9;
  for (const auto& [x, y] : points) {
    shape.left = std::min(shape.left, x);
    shape.top = std::min(shape.top, y);
    shape.right = std::max(shape.right, x);
    shape.bottom = std::max(shape.bottom, y);
  }
  shape.inside = [points = std::move(points)](double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const auto [xi, yi] = points[i];
      const auto [xj, yj] = points[j];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
  return shape;
}

Shape Union(std::vector<Shape> shapes) {
  Shape all;
  all.left = all.top = 1e9;
  all.right = all.bottom = -1e9;
  for (const Shape& s : shapes) {
    all.left = std::min(all.left, s.left);
    all.top = std::min(all.top, s.top);
    all.right = std::max(all.right, s.right);
    all.bottom = std::max(all.bottom, s.bottom);
  }
  all.inside = [shapes = std::move(shapes)](double x, double y) {
    return std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) { return s(x, y); });
  };
  return all;
}

Shape Minus(Shape shape, Shape hole) {
  Shape result{nullptr, shape.left, shape.top, shape.right, shape.bottom};
  result.inside = [shape = std::move(shape), hole = std::move(hole)](double x, double y) {
    return shape(x, y) && !hole(x, y);
  };
  return result;
}

Shape Intersect(Shape a, Shape b) {
  Shape result{nullptr, std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  result.inside = [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && b(x, y); };
  return result;
}

IconCanvas::IconCanvas(int width, int height, double unitsX)
    : m_width(width), m_height(height), m_scale(width / unitsX),
      m_pixels(static_cast<std::size_t>(width * height), Rgba{0, 0, 0, 0}) {}

void IconCanvas::Fill(const Rgba& colour) { std::fill(m_pixels.begin(), m_pixels.end(), colour); }

template <typename ColourAt>
void IconCanvas::PaintWith(const Shape& shape, ColourAt colourAt) {
  const int x0 = std::max(0, static_cast<int>(std::floor(shape.left * m_scale)));
  const int y0 = std::max(0, static_cast<int>(std::floor(shape.top * m_scale)));
  const int x1 = std::min(m_width, static_cast<int>(std::ceil(shape.right * m_scale)) + 1);
  const int y1 = std::min(m_height, static_cast<int>(std::ceil(shape.bottom * m_scale)) + 1);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) / m_scale;
          const double y = (py + (sy + 0.5) / kSamples) / m_scale;
          if (shape(x, y)) ++hits;
        }
      }
      if (hits == 0) continue;
      Rgba& dst = m_pixels[static_cast<std::size_t>(py * m_width + px)];
      dst = Over(dst, colourAt(py), static_cast<double>(hits) / (kSamples * kSamples));
    }
  }
}

void IconCanvas::Paint(const Shape& shape, const Rgba& colour) {
  PaintWith(shape, [&](int) { return colour; });
}

void IconCanvas::PaintGradient(const Shape& shape, const Rgba& top, const Rgba& bottom) {
  PaintWith(shape, [&](int py) { return Mix(top, bottom, m_height > 1 ? py / (m_height - 1.0) : 0.0); });
}

std::vector<std::uint8_t> IconCanvas::EncodePng() const {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutU32(header, static_cast<std::uint32_t>(m_width));
  PutU32(header, static_cast<std::uint32_t>(m_height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  PutChunk(png, "IHDR", header);

  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(m_height * (1 + 4 * m_width)));
  for (int y = 0; y < m_height; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < m_width; ++x) {
      const Rgba& p = pixel(x, y);
      raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
    }
  }
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace brevix::app
