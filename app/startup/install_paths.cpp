#include "app/startup/install_paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/services/help.h"
#include "app/startup/product_data.h"

namespace brevix::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSoundFolder = "sound";
constexpr const char* kUserFolderName = "qarm_brevix";

// The error_code overload turns a path that is missing or cannot be examined into false instead of
// an exception.
bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool CopyKeeping(const fs::path& from, const fs::path& to, fs::copy_options how) {
  std::error_code error;
  // Without skip_existing a target file left by an earlier start would count as an error, and the
  // second seeding would report failure.
  fs::copy(from, to, how | fs::copy_options::skip_existing, error);
  return !error;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::optional<std::string> UserWorkFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // WithSlash makes "/data" and "/data/" both give "/data/qarm_brevix/".
  if (dataHome != nullptr && dataHome[0] == '/') return WithSlash(std::string(dataHome)) + kUserFolderName + "/";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return WithSlash(std::string(home)) + ".local/share/" + kUserFolderName + "/";
}

bool SeedWorkFolder(const std::string& dataFolder, const std::string& workFolder) {
  std::error_code error;
  fs::create_directories(workFolder, error);
  if (error || !IsFolder(workFolder)) return false;
  bool copied = true;
  const fs::path sounds = fs::path(dataFolder) / kSoundFolder;
  if (IsFolder(sounds)) {
    copied = CopyKeeping(sounds, fs::path(workFolder) / kSoundFolder, fs::copy_options::recursive) && copied;
  }
  for (const char* guide : kHelpFiles) {
    const fs::path from = fs::path(dataFolder) / guide;
    if (IsFile(from)) copied = CopyKeeping(from, fs::path(workFolder) / guide, fs::copy_options::none) && copied;
  }
  return copied;
}

// A failed copy is no reason to stay: the program then runs without the
// sound or the guide that is missing, as in any folder.
std::optional<std::string> EnterWorkFolder(const std::string& programFolder) {
  if (IsFile(kProductDataFileName)) return std::nullopt;
  const std::optional<std::string> data = InstalledDataFolder(programFolder);
  if (!data) return std::nullopt;
  const std::optional<std::string> work = UserWorkFolder();
  if (!work) return std::nullopt;
  if (!SeedWorkFolder(*data, *work) && !IsFolder(*work)) return std::nullopt;
  if (::chdir(work->c_str()) != 0) return std::nullopt;
  std::fprintf(stderr, "qarm_brevix: no %s in the current directory; working in %s\n", kProductDataFileName,
               work->c_str());
  return work;
}

}  // namespace brevix::app
