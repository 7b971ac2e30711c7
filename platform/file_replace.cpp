#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace brevix::platform {

struct FileReplacement::Target {
  std::string path;  // links resolved
  bool exists = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 1;
};

namespace {

constexpr int kLinkHops = 40;            // as many as the kernel follows
constexpr int kNameAttempts = 100;       // temporary names tried before giving up
constexpr std::size_t kNameKept = 200;   // of the target's name, so the temporary's stays below NAME_MAX

// Each link followed by hand, so that a link to a file not yet there still
// leads to where that file is to be.
bool ResolveLinks(std::string& path, int& error) {
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::error_code failure;
    const std::filesystem::path link = std::filesystem::read_symlink(path, failure);
    if (failure) {
      error = failure.value();
      return false;
    }
    path = link.is_absolute() ? link.string() : (std::filesystem::path(path).parent_path() / link).string();
  }
  error = ELOOP;
  return false;
}

std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// Hidden beside the target: ".name.<unique>.tmp".
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char unique[48];
  std::snprintf(unique, sizeof unique, "%x-%llx-%x", static_cast<unsigned>(::getpid()), now, counter++);
  const std::filesystem::path path(target);
  const std::string name = path.filename().string().substr(0, kNameKept);
  return (path.parent_path() / ("." + name + "." + unique + ".tmp")).string();
}

bool IsHexadecimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The writer's process id when `name` is a temporary's name as
// TemporaryName makes it, for a target named `target` ("" for any).
std::optional<pid_t> WriterOf(std::string_view name, std::string_view target) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kEnd)) return std::nullopt;
  name.remove_suffix(kEnd.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < 2) return std::nullopt;
  const std::string_view targetName = name.substr(1, dot - 1);
  if (!target.empty() && targetName != target) return std::nullopt;
  const std::string_view unique = name.substr(dot + 1);
  const std::size_t first = unique.find('-');
  const std::size_t second = first == std::string_view::npos ? first : unique.find('-', first + 1);
  if (second == std::string_view::npos || !IsHexadecimal(unique.substr(0, first)) ||
      !IsHexadecimal(unique.substr(first + 1, second - first - 1)) || !IsHexadecimal(unique.substr(second + 1)) ||
      first > 8) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stoul(std::string(unique.substr(0, first)), nullptr, 16));
}

bool ProcessRuns(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Removes the file at `path` if it is a regular file that nobody holds
// locked; it stays locked by us until it is gone, so no writer can take it
// meanwhile.
bool RemoveIfUnheld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat held {};
  struct stat named {};
  bool removed = false;
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

int RemoveLeftovers(const std::string& folder, std::string_view target) {
  int removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::optional<pid_t> writer = WriterOf(name, target);
    // A writer that runs may not have locked its new file yet.
    if (!writer || ProcessRuns(*writer)) continue;
    if (RemoveIfUnheld(it->path().string())) ++removed;
  }
  return removed;
}

// The rename is done by now; a folder that cannot be synced does not undo it.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool Refused(int error) { return error == EACCES || error == EPERM; }

}  // namespace

int FileReplacement::removeLeftovers(const std::string& target) {
  std::string path = target;
  int error = 0;
  if (!ResolveLinks(path, error)) return 0;
  const std::string name = std::filesystem::path(path).filename().string().substr(0, kNameKept);
  return name.empty() ? 0 : RemoveLeftovers(FolderOf(path), name);
}

int FileReplacement::removeLeftoversIn(const std::string& folder) { return RemoveLeftovers(folder, ""); }

FileReplacement FileReplacement::begin(const std::string& path, std::int64_t length) {
  FileReplacement replacement;
  Target target;
  target.path = path;
  int error = 0;
  if (!ResolveLinks(target.path, error)) {
    replacement.fail(error);
    return replacement;
  }
  struct stat info {};
  if (::stat(target.path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      replacement.fail(S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile);
      return replacement;
    }
    target.exists = true;
    target.mode = info.st_mode & 07777;
    target.owner = info.st_uid;
    target.group = info.st_gid;
    target.links = info.st_nlink;
  }
  replacement.target_ = target.path;
  // What a save of this file that died left beside it goes first.
  RemoveLeftovers(FolderOf(target.path), std::filesystem::path(target.path).filename().string().substr(0, kNameKept));
  // A new file under one of its names would leave the old content under the others.
  if (target.exists && target.links > 1) {
    replacement.startInPlace(length);
  } else if (!replacement.startTemporary(target) && target.exists && Refused(replacement.error_)) {
    replacement.startInPlace(length);
  }
  return replacement;
}

bool FileReplacement::startTemporary(const Target& target) {
  for (int attempt = 0; attempt < kNameAttempts && !file_.isOpen(); ++attempt) {
    const std::string name = TemporaryName(target.path);
    File file = File::open(name, FileAccess::write, FileShare::none, FileCreation::createNew);
    if (file.isOpen()) {
      file_ = std::move(file);
      writingPath_ = name;
    } else if (file.error() != EEXIST) {
      return fail(file.error());
    }
  }
  if (!file_.isOpen()) return fail(EEXIST);
  if (!target.exists) return true;  // a new file gets what any new file gets
  struct stat info {};
  int error = 0;
  // Owner first: a change of owner clears the set-id bits that the mode then restores.
  if (::fstat(file_.fd(), &info) != 0 ||
      ((info.st_uid != target.owner || info.st_gid != target.group) &&
       ::fchown(file_.fd(), target.owner, target.group) != 0) ||
      ::fchmod(file_.fd(), target.mode) != 0) {
    error = errno;
  }
  if (error == 0) return true;
  removeTemporary();
  return fail(error);
}

bool FileReplacement::startInPlace(std::int64_t length) {
  error_ = 0;
  inPlace_ = true;
  writingPath_ = target_;
  file_ = File::open(target_, FileAccess::write, FileShare::readWrite, FileCreation::openExisting);
  if (!file_.isOpen()) return fail(file_.error());
  // The blocks must exist before the first old byte is overwritten. A file
  // system that cannot reserve them is written as before, unreserved.
  if (length > 0 && ::fallocate(file_.fd(), FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP) {
    const int error = errno;
    file_.close();
    return fail(error);
  }
  return true;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      writingPath_(std::move(other.writingPath_)),
      written_(other.written_),
      inPlace_(other.inPlace_),
      error_(other.error_) {
  other.writingPath_.clear();
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    abandon();
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    writingPath_ = std::move(other.writingPath_);
    written_ = other.written_;
    inPlace_ = other.inPlace_;
    error_ = other.error_;
    other.writingPath_.clear();
  }
  return *this;
}

FileReplacement::~FileReplacement() { abandon(); }

bool FileReplacement::fail(int error) {
  error_ = error;
  return false;
}

bool FileReplacement::write(const void* data, std::size_t length) {
  if (!file_.isOpen()) return fail(EBADF);
  const std::size_t done = file_.writeCounted(data, length);
  written_ += static_cast<std::int64_t>(done);
  return done == length || fail(file_.error());
}

bool FileReplacement::commit() {
  if (!file_.isOpen()) return fail(EBADF);
  if (inPlace_) {
    const bool done = file_.resize(written_) && file_.flush();
    const int error = file_.error();
    file_.close();
    writingPath_.clear();
    return done || fail(error);
  }
  if (!file_.flush() || !file_.close()) {
    const int error = file_.error();
    removeTemporary();
    return fail(error);
  }
  if (std::rename(writingPath_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    removeTemporary();
    return fail(error);
  }
  writingPath_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

void FileReplacement::abandon() {
  if (inPlace_) {
    if (file_.isOpen()) file_.close();
    writingPath_.clear();
    return;
  }
  removeTemporary();
}

void FileReplacement::removeTemporary() {
  if (file_.isOpen()) file_.close();
  if (!writingPath_.empty()) ::unlink(writingPath_.c_str());
  writingPath_.clear();
}

}  // namespace brevix::platform
