#include "app/chip/install_layout.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

// Set by the build from the install layout; the GNU default otherwise.
#ifndef QARM_DATA_FROM_BIN
#define QARM_DATA_FROM_BIN "../share/qarm_brevix"
#endif

namespace brevix::app {

std::optional<std::string> InstalledDataFolder(const std::string& programFolder) {
  namespace fs = std::filesystem;
  if (programFolder.empty()) return std::nullopt;
  const fs::path data = fs::path(programFolder) / QARM_DATA_FROM_BIN;
  std::error_code error;
  if (!fs::is_directory(data, error)) return std::nullopt;
  std::string folder = data.lexically_normal().string();
  if (folder.back() != '/') folder += '/';
  return folder;
}

namespace {

// The one thing that shows a build folder for sure; a program that cannot
// tell where it is (no /proc) is taken for an installed one.
bool IsBuildFolder(const std::string& programFolder) {
  if (programFolder.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(programFolder) / "../CMakeCache.txt", error);
}

}  // namespace

BackendChoice DefaultBackend(const std::string& programFolder) {
  const char* chosen = std::getenv("OSTRAVE_BACKEND");
  if (chosen != nullptr && *chosen != '\0') return {.backend = chosen, .source = BackendSource::Environment};
  if (IsBuildFolder(programFolder)) return {.backend = "sim", .source = BackendSource::BuildFolder};
  return {.backend = kInstalledBackend, .source = BackendSource::Installed};
}

bool PreferAttachedHardware(const std::string& programFolder) {
  const char* chosen = std::getenv("OSTRAVE_BACKEND");
  if (chosen != nullptr && *chosen != '\0') return false;
  if (IsBuildFolder(programFolder)) return false;
  return ::setenv("OSTRAVE_BACKEND", kInstalledBackend, 1) == 0;
}

}  // namespace brevix::app
