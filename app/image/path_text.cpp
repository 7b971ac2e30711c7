#include "app/image/path_text.h"

#include <cinttypes>
#include <cstdio>

#include "app/language/translation.h"

namespace brevix::app {
namespace {

// Where the drive part would end on a path with one; POSIX paths have none.
constexpr std::size_t kDrivePartLength = 0;
constexpr const char* kCutMark = "/.../";

}  // namespace

std::string ShortenPathText(const std::string& path) {
  std::string text = path;
  bool cut = false;
  // The first pass removes only the separator after the drive part, each
  // later one a leading folder and its separator.
  while (text.size() > kPathTextLimit) {
    const std::size_t slash = text.find('/', kDrivePartLength);
    if (slash == std::string::npos) break;
    text.erase(kDrivePartLength, slash + 1 - kDrivePartLength);
    cut = true;
  }
  if (cut) text.insert(kDrivePartLength, kCutMark);
  return text;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SizeText(std::uint64_t length) {
  return Format(Tr("%0.2fKB"), static_cast<double>(length) * 0.0009765625);
}

std::string SumCodeText(std::uint64_t sum) {
  return HexText(sum >> 32, 2) + HexText(sum & 0xFFFFFFFFu, 8);
}

std::string HexText(std::uint64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*" PRIX64, width, value);
  return text;
}

}  // namespace brevix::app
