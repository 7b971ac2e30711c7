// Real misbehaving files for the file tests: FIFOs, sockets and devices in
// a file's place, a small file system that fills up, a read-only one, and a
// bound on a call that might block on one of them.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace brevix::testing {

// What can stand where a file is expected.
enum class Special { fifo, socket, charDevice, linkToFifo };

inline const char* SpecialName(Special kind) {
  switch (kind) {
    case Special::fifo: return "Fifo";
    case Special::socket: return "Socket";
    case Special::charDevice: return "CharDevice";
    case Special::linkToFifo: return "LinkToFifo";
  }
  return "?";
}

// Puts one at `path`; the socket keeps listening while `socketFd` is open.
inline bool MakeSpecial(Special kind, const std::string& path, int& socketFd) {
  socketFd = -1;
  switch (kind) {
    case Special::fifo: return ::mkfifo(path.c_str(), 0666) == 0;
    case Special::linkToFifo: {
      const std::string fifo = path + ".fifo";
      return ::mkfifo(fifo.c_str(), 0666) == 0 && ::symlink(fifo.c_str(), path.c_str()) == 0;
    }
    case Special::charDevice: return ::symlink("/dev/zero", path.c_str()) == 0;
    case Special::socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) return false;
      std::strcpy(address.sun_path, path.c_str());
      socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      return socketFd >= 0 && ::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(socketFd, 1) == 0;
    }
  }
  return false;
}

// Runs `work` on its own thread and waits up to `bound` for it. When it is
// still running then, `release` is called to free it (for a FIFO: open its
// other end) before it is joined; false tells the caller it blocked.
inline bool FinishesWithin(std::chrono::milliseconds bound, const std::function<void()>& work,
                           const std::function<void()>& release) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool finished = done.wait_for(bound) == std::future_status::ready;
  if (!finished) release();
  runner.join();
  return finished;
}

// Opens both ends of the FIFO at `path` for a moment, which frees any open
// or read waiting on it.
inline void ReleaseFifo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// A tmpfs of `bytes` at a fresh folder, in a mount namespace of this
// process alone, so that it vanishes with the test even after a crash.
// Needs the right to mount; tests skip where it is missing.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes, bool readOnly = false) {
    if (!PrivateMounts()) return;
    std::string pattern = brevix::test::tempRoot() + "/brevix-disk-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool available() const { return mounted_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& Dir() const { return dir_; }

 private:
  static bool PrivateMounts() {
    static const bool done = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return done;
  }

  std::string dir_;
  bool mounted_ = false;
};

// Fills the disk holding `path` with a file there, leaving about `room` bytes free.
inline bool FillDisk(const std::string& path, std::size_t room) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  bool ok = true;
  for (;;) {
    struct statvfs info {};
    if (::fstatvfs(fd, &info) != 0) {
      ok = false;
      break;
    }
    if (static_cast<std::size_t>(info.f_bavail) * info.f_frsize <= room) break;
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
  }
  ::close(fd);
  return ok;
}

}  // namespace brevix::testing
