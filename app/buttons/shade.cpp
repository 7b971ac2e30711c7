/*
 * Computes the textured faces of shaded buttons as palette images. ComputeShadeFaces picks three
 * base colours, draws one random index per pixel around the middle of the palette, and tints a
 * colour ramp for those indices to select from. The hover face reuses the same indices with a
 * lighter or otherwise shifted palette, so the grain stays in place when the look changes. The
 * generator belongs to the caller and advances one step per pixel, so the order in which faces are
 * built decides their grain.
 */
#include "app/buttons/shade.h"

#include <algorithm>

namespace brevix::app {
namespace {

std::uint8_t Mix(int a, int weightA, int b, int weightB, int total) {
  // The two weights must add up to `total`; the result then lies between a and b and fits a byte.
  // The division drops the fraction.
  return static_cast<std::uint8_t>((a * weightA + b * weightB) / total);
}

ui::Color MixColors(ui::Color a, int weightA, ui::Color b, int weightB, int total) {
  return ui::rgb(Mix(a.r, weightA, b.r, weightB, total), Mix(a.g, weightA, b.g, weightB, total),
                 Mix(a.b, weightA, b.b, weightB, total));
}

// The noise pattern: a faint grain of 2g + 1 entries around the face colour.
std::vector<std::uint8_t> NoiseIndices(int width, int height, int granularity, CRandom15& random) {
  const int g = std::clamp(granularity, 0, kMaxGranularity);
  // For g = 8 this is 32767 / 16 = 2047, so r runs from 0 to 16 and the index from 120 to 136.
  // Only draws of 32752 and above give 16, which makes the top entry rare.
  const int divisor = g == 0 ? CRandom15::kMax : CRandom15::kMax / (2 * g);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::uint8_t& index : indices) {
    const int r = random.Next() / divisor;
    // The clamp matters at g = 128: the divisor is 127, r can reach 258, and the index is held at
    // 255.
    index = static_cast<std::uint8_t>(std::clamp(128 - g + r, 0, 255));
  }
  return indices;
}

}  // namespace

int CRandom15::Next() {
  // Unsigned arithmetic wraps around, as the generator needs. Seed 1 leads to state 2745024 and
  // the value 41.
  m_state = m_state * 214013u + 2531011u;
  return static_cast<int>((m_state >> 16) & 0x7FFFu);
}

std::vector<std::uint32_t> PaletteImage::ToArgb() const {
  std::vector<std::uint32_t> argb;
  argb.reserve(indices.size());
  for (std::uint8_t index : indices) {
    const ui::Color c = palette[index];
    argb.push_back(0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
  }
  return argb;
}

ShadePalette BuildShadePalette(ui::Color shadow, ui::Color face, ui::Color highlight) {
  const ui::Color s = ui::resolve(shadow);
  const ui::Color f = ui::resolve(face);
  const ui::Color h = ui::resolve(highlight);
  ShadePalette palette{};
  for (int k = 0; k < 128; ++k) palette[static_cast<std::size_t>(k)] = MixColors(s, 128 - k, f, k, 128);
  // Entry 255 is exactly the highlight, while entries 127 and 128 lie 1/128 to either side of the
  // face colour.
  for (int l = 1; l <= 128; ++l) palette[static_cast<std::size_t>(127 + l)] = MixColors(f, 128 - l, h, l, 128);
  return palette;
}

ShadePalette BlendPalette(const ShadePalette& palette, ui::Color target, int percent) {
  const int p = std::clamp(percent, 0, 100);
  const ui::Color t = ui::resolve(target);
  ShadePalette blended{};
  for (std::size_t i = 0; i < palette.size(); ++i) blended[i] = MixColors(t, p, palette[i], 100 - p, 100);
  return blended;
}

std::optional<ShadeFaces> ComputeShadeFaces(int width, int height, const ShadeParams& params, CRandom15& random) {
  // Refused before any number is drawn, so the shared sequence does not move.
  if (width <= 0 || height <= 0 || params.pattern != SHADE_NOISE) return std::nullopt;
  using ui::SystemColor;
  const ui::Color highlight = params.customColors ? params.highlight : ui::systemColor(SystemColor::ButtonHighlight);
  const ui::Color face = params.customColors ? params.face : ui::systemColor(SystemColor::ButtonFace);
  const ui::Color shadow = params.customColors ? params.shadow : ui::systemColor(SystemColor::ButtonShadow);

  ShadeFaces faces;
  faces.normal.width = width;
  faces.normal.height = height;
  faces.normal.indices = NoiseIndices(width, height, params.granularity, random);
  faces.normal.palette =
      BlendPalette(BuildShadePalette(shadow, face, highlight), params.coloringColor, params.coloringPercent);
  faces.hover = faces.normal;
  // Applied on top of the tinted palette: at 5 percent towards 255, a channel of 192 becomes (255
  // * 5 + 192 * 95) / 100 = 195.
  faces.hover.palette = BlendPalette(faces.normal.palette, highlight, params.highlightPercent);
  return faces;
}

}  // namespace brevix::app
