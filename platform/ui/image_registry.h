// Pictures by resource id (icons, bitmaps, menu item bitmaps), registered
// by the program and decoded by the view. Process-wide; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevix::ui {

struct ImageSource {
  std::string path;                // a file the view decodes (PNG, BMP, ICO, XPM...)
  std::vector<std::uint8_t> data;  // or the file's bytes; used when path is empty
  // or plain pixels, row-major 0xAARRGGBB, when both are empty (faces the
  // program computes itself, such as shaded button faces)
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint64_t version = 0;  // grows with every registration: views re-decode
};

void registerImageFile(int id, const std::string& path);
void registerImageData(int id, std::vector<std::uint8_t> bytes);
// False when the pixel count is not width x height.
bool registerImagePixels(int id, int width, int height, std::vector<std::uint32_t> argb);
std::optional<ImageSource> imageSource(int id);
std::uint64_t imageVersion(int id);  // 0 when none is registered
void forgetImages();

}  // namespace brevix::ui
