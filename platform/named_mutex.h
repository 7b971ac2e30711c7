// Named mutexes across processes: a lock file held with flock.
//
// A name is any text (non-ASCII, ".exe", even '/'); it maps to one file name
// in the per-user runtime folder ($XDG_RUNTIME_DIR, else a private folder
// under /tmp), so a name can never reach another path.
#pragma once

#include <string>
#include <string_view>

namespace brevix::platform {

enum class NamedMutexStatus {
  created,        // this object holds the mutex
  alreadyExists,  // another holder (process or object) has it; nothing held
  failed,         // could not create the lock file; see error()
  released,       // was held, then released
};

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex();  // releases what it holds
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates the mutex `name` and takes it without waiting.
  static NamedMutex create(std::string_view name);

  NamedMutexStatus status() const { return status_; }
  bool held() const { return status_ == NamedMutexStatus::created; }
  int error() const { return error_; }  // errno of a failed create
  // Frees the mutex for the next creator; safe to call twice.
  void release();

  // The lock file that `name` maps to (empty when no folder is usable).
  static std::string lockFilePath(std::string_view name);

 private:
  int fd_ = -1;
  NamedMutexStatus status_ = NamedMutexStatus::released;
  int error_ = 0;
};

}  // namespace brevix::platform
