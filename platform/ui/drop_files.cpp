#include "platform/ui/drop_files.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace brevix::ui {

struct DropList {
  std::vector<std::string> paths;
};

namespace {

std::mutex& dropMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<DropHandle, std::unique_ptr<DropList>>& liveDrops() {
  static std::unordered_map<DropHandle, std::unique_ptr<DropList>> drops;
  return drops;
}

}  // namespace

DropHandle makeDrop(std::vector<std::string> paths) {
  auto list = std::make_unique<DropList>();
  list->paths = std::move(paths);
  DropHandle handle = list.get();
  std::lock_guard lock(dropMutex());
  liveDrops().emplace(handle, std::move(list));
  return handle;
}

DropHandle dropFromParam(platform::LPARAM lParam) { return reinterpret_cast<DropHandle>(lParam); }
platform::LPARAM dropToParam(DropHandle drop) { return reinterpret_cast<platform::LPARAM>(drop); }

std::size_t dropFileCount(DropHandle drop) {
  std::lock_guard lock(dropMutex());
  auto it = liveDrops().find(drop);
  return it == liveDrops().end() ? 0 : it->second->paths.size();
}

std::string dropFileName(DropHandle drop, std::size_t index) {
  std::lock_guard lock(dropMutex());
  auto it = liveDrops().find(drop);
  if (it == liveDrops().end() || index >= it->second->paths.size()) return {};
  return it->second->paths[index];
}

bool releaseDrop(DropHandle drop) {
  std::lock_guard lock(dropMutex());
  return liveDrops().erase(drop) == 1;
}

}  // namespace brevix::ui
