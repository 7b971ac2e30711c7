// The noise-textured faces of the shaded buttons, computed as 8-bit palette
// images: a 256-entry palette running from the shadow colour through the
// face colour to the highlight colour, and one index per pixel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/ui_types.h"

namespace brevix::app {

// The C library's classic generator: values 0..32767, the same sequence for
// the same seed on every machine, so faces and screenshots are stable.
class CRandom15 {
 public:
  static constexpr int kMax = 32767;
  explicit CRandom15(std::uint32_t seed = 1) : m_state(seed) {}
  int Next();

 private:
  std::uint32_t m_state;
};

using ShadePalette = std::array<ui::Color, 256>;

enum : int {
  SHADE_NOISE = 0,
  SHADE_METAL = 8,  // the last pattern number
};

struct ShadeParams {
  int pattern = SHADE_NOISE;
  int granularity = 8;
  int highlightPercent = 5;
  int coloringPercent = 0;
  ui::Color coloringColor = ui::rgb(0, 0, 0);
  bool customColors = false;  // else the scheme's button colours apply
  ui::Color highlight = ui::rgb(255, 255, 255);
  ui::Color face = ui::rgb(192, 192, 192);
  ui::Color shadow = ui::rgb(128, 128, 128);
};

struct PaletteImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // row-major, width x height
  ShadePalette palette{};
  // Row-major 0xFFRRGGBB pixels, as the image registry takes them.
  std::vector<std::uint32_t> ToArgb() const;
};

struct ShadeFaces {
  PaletteImage normal;
  PaletteImage hover;
};

// Entries 0..127 run from the shadow to the face colour, 128..255 from just
// above the face colour to the highlight.
ShadePalette BuildShadePalette(ui::Color shadow, ui::Color face, ui::Color highlight);
// Each channel moved `percent` of the way towards `target` (0 keeps it).
ShadePalette BlendPalette(const ShadePalette& palette, ui::Color target, int percent);

// Granularity is kept within 0..128, so every index stays inside the palette.
inline constexpr int kMaxGranularity = 128;

// Both faces of a button of width x height; nothing for an empty size or a
// pattern other than the noise (the only one the program uses).
std::optional<ShadeFaces> ComputeShadeFaces(int width, int height, const ShadeParams& params, CRandom15& random);

}  // namespace brevix::app
