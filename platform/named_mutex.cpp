/*
 * Maps a name to a lock file in a per-user folder and holds an exclusive flock on it. Creation
 * finds the folder, escapes the name, opens the file and tries the lock once without waiting. From
 * then on the open descriptor is the ownership: a move hands it over, and release or destruction
 * closes it.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace brevix::platform {

namespace {

// A folder only this user can write, so nobody else can plant or hold our
// lock files.
bool isPrivateFolder(const std::string& path, bool requireNoGroupAccess) {
  // lstat examines a symbolic link itself, so a link fails the directory test even when it points
  // to a suitable folder.
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  // The mask covers the group and other bits: mode 0700 passes, while 0755 leaves 055 and fails.
  return !requireNoGroupAccess || (info.st_mode & 077) == 0;
}

std::string lockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && isPrivateFolder(runtime, false)) return runtime;
  const std::string fallback = "/tmp/brevix-" + std::to_string(geteuid());
  // A folder left by an earlier run is fine here; the check below decides whether it can be used.
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return isPrivateFolder(fallback, true) ? fallback : std::string{};
}

bool keepsAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == '.';
}

// The hash becomes part of a file name, so it must give the same value in every process that uses
// the name.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// One-to-one: every byte but [A-Za-z0-9_.-] becomes %XX. Overlong results
// keep a readable head and a hash of the whole name ('~' never appears in
// an escaped name).
std::string fileNameFor(std::string_view name) {
  constexpr std::size_t kMaxEscaped = 200;
  constexpr std::size_t kHead = 150;
  std::string escaped;
  std::size_t headEnd = 0;
  for (unsigned char c : name) {
    // Remembers the last character boundary within kHead, so the cut never splits a %XX. If 149
    // characters are followed by %C3, the size jumps to 152 and headEnd stays 149.
    if (escaped.size() <= kHead) headEnd = escaped.size();
    if (keepsAsIs(c)) {
      escaped += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      escaped += hex;
    }
  }
  if (escaped.size() > kMaxEscaped) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(name)));
    escaped = escaped.substr(0, headEnd) + hash;
  }
  return "brevix-mutex-" + escaped + ".lock";
}

}  // namespace

std::string NamedMutex::lockFilePath(std::string_view name) {
  const std::string folder = lockFolder();
  if (folder.empty()) return {};
  return folder + "/" + fileNameFor(name);
}

NamedMutex NamedMutex::create(std::string_view name) {
  NamedMutex mutex;
  // Set up front, so the early returns need only fill in the error.
  mutex.status_ = NamedMutexStatus::failed;
  const std::string path = lockFilePath(name);
  if (path.empty()) {
    mutex.error_ = EACCES;
    return mutex;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    mutex.error_ = errno;
    return mutex;
  }
  int rc;
  do {
    // The lock belongs to this particular open of the file, so a second create in the same process
    // is also turned away.
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    mutex.status_ = error == EWOULDBLOCK ? NamedMutexStatus::alreadyExists : NamedMutexStatus::failed;
    mutex.error_ = error == EWOULDBLOCK ? 0 : error;
    return mutex;
  }
  mutex.fd_ = fd;
  mutex.status_ = NamedMutexStatus::created;
  return mutex;
}

NamedMutex::~NamedMutex() { release(); }

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(other.fd_), status_(other.status_), error_(other.error_) {
  // Without this both objects would close the same descriptor.
  other.fd_ = -1;
  other.status_ = NamedMutexStatus::released;
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    status_ = other.status_;
    error_ = other.error_;
    other.fd_ = -1;
    other.status_ = NamedMutexStatus::released;
  }
  return *this;
}

void NamedMutex::release() {
  // The file stays: removing it would race with a creator that has it open.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Only a held mutex changes status, so the outcome of an unsuccessful create stays readable.
  if (status_ == NamedMutexStatus::created) status_ = NamedMutexStatus::released;
}

}  // namespace brevix::platform
