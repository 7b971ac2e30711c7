#include "platform/ui/image_registry.h"

#include <map>
#include <mutex>

namespace brevix::ui {

namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<int, ImageSource>& registry() {
  static std::map<int, ImageSource> images;
  return images;
}

std::uint64_t nextVersion() {
  static std::uint64_t version = 0;
  return ++version;
}

void store(int id, ImageSource source) {
  std::lock_guard lock(registryMutex());
  source.version = nextVersion();
  registry()[id] = std::move(source);
}

}  // namespace

void registerImageFile(int id, const std::string& path) {
  ImageSource source;
  source.path = path;
  store(id, std::move(source));
}

void registerImageData(int id, std::vector<std::uint8_t> bytes) {
  ImageSource source;
  source.data = std::move(bytes);
  store(id, std::move(source));
}

bool registerImagePixels(int id, int width, int height, std::vector<std::uint32_t> argb) {
  if (width <= 0 || height <= 0 ||
      argb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return false;
  }
  ImageSource source;
  source.width = width;
  source.height = height;
  source.pixels = std::move(argb);
  store(id, std::move(source));
  return true;
}

std::optional<ImageSource> imageSource(int id) {
  std::lock_guard lock(registryMutex());
  auto it = registry().find(id);
  if (it == registry().end()) return std::nullopt;
  return it->second;
}

std::uint64_t imageVersion(int id) {
  std::lock_guard lock(registryMutex());
  auto it = registry().find(id);
  return it == registry().end() ? 0 : it->second.version;
}

void forgetImages() {
  std::lock_guard lock(registryMutex());
  registry().clear();
}

}  // namespace brevix::ui
