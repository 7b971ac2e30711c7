#include "cli/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/image/log_escape.h"
#include "cli/console.h"
#include "cli/options.h"

namespace brevix::cli {
namespace {

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A link is followed to the file it names, so that the link stays.
std::string Resolved(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Where the standard streams are kept meanwhile.
std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A file of our own that no other name reaches: O_TMPFILE where the file
// system has it, else a name removed at once.
int PrivateFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string pattern = folder + "/qarm_flash-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr std::size_t kCopyBlock = 64 * 1024;

}  // namespace

std::string ShownName(const std::string& path, bool output) {
  if (path == kStandardStream) return output ? "the standard output" : "the standard input";
  return app::EscapeLogName(path);
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::unique_ptr<ImageSource> ImageSource::Open(const std::string& path, std::string& why) {
  if (path == kStandardStream) return FromStandardInput(why);
  const std::string name = ShownName(path);
  platform::File file =
      platform::File::open(path, platform::FileAccess::read, platform::FileShare::readWrite,
                           platform::FileCreation::openExisting);
  if (!file.isOpen()) {
    const int error = file.error();
    if (error == platform::kNotRegularFile) {
      why = name + " is not a regular file: give the image file itself, or - for the standard input";
    } else {
      why = name + " cannot be read: " + std::strerror(error);
    }
    return nullptr;
  }
  const std::int64_t size = file.size();
  if (size < 0) {
    why = name + " cannot be read: " + std::strerror(file.error());
    return nullptr;
  }
  if (size == 0) {
    why = name + " is empty: there is nothing to put into the chip";
    return nullptr;
  }
  return std::unique_ptr<ImageSource>(new ImageSource(std::move(file), -1, static_cast<std::uint64_t>(size)));
}

ImageSource::~ImageSource() {
  if (m_kept >= 0) ::close(m_kept);
}

// All of the standard input first, so that its size is known before the
// chip is touched; a stop while it comes in changes nothing.
std::unique_ptr<ImageSource> ImageSource::FromStandardInput(std::string& why) {
  if (::isatty(STDIN_FILENO) != 0) {
    why = "- takes the image from the standard input, which is a terminal: pipe it in (qarm_flash write - < FILE)";
    return nullptr;
  }
  const std::string folder = TemporaryFolder();
  const int kept = PrivateFile(folder);
  if (kept < 0) {
    why = "the standard input cannot be kept in " + ShownName(folder) + ": " + std::strerror(errno);
    return nullptr;
  }
  // Closed with the source, or here on any way out before it exists.
  std::unique_ptr<ImageSource> source(new ImageSource(platform::File(), kept, 0));
  std::vector<char> block(kCopyBlock);
  std::uint64_t length = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, block.data(), block.size());
    if (n < 0 && errno == EINTR && !Console::StopRequested()) continue;
    if (n < 0) {
      why = Console::StopRequested() ? "stopped while the standard input came in: nothing was changed"
                                     : std::string("the standard input cannot be read: ") + std::strerror(errno);
      return nullptr;
    }
    if (n == 0) break;
    if (!WriteAll(kept, block.data(), static_cast<std::size_t>(n))) {
      why = "the standard input cannot be kept in " + ShownName(folder) + ": " + std::strerror(errno);
      return nullptr;
    }
    length += static_cast<std::uint64_t>(n);
  }
  if (length == 0) {
    why = "the standard input is empty: there is nothing to put into the chip";
    return nullptr;
  }
  source->m_length = length;
  return source;
}

// A file cut short meanwhile delivers fewer bytes, which the commands
// treat as a failure. pread keeps the threads of several programmers apart.
std::size_t ImageSource::Read(std::uint64_t offset, void* buffer, std::size_t length) const {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(Descriptor(), static_cast<char*>(buffer) + done, length - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::unique_ptr<ReadTarget> ReadTarget::Prepare(const std::string& path, mode_t mode, std::string& why) {
  const bool output = path == kStandardStream;
  const std::string target = output ? "" : Resolved(path);
  const std::string folder = output ? TemporaryFolder() : Folder(target);
  struct stat info{};
  if (!output && ::stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      why = ShownName(path) + " is not a regular file: give the name of a file to write, or - for the standard output";
      return nullptr;
    }
    mode = info.st_mode & 07777;
  }
  // Short, whatever FILE's name: a name near the system's limit still works.
  std::string pattern = folder + (output ? "/qarm_flash-XXXXXX" : "/.qarm_flash-XXXXXX");
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    why = ShownName(path, true) + " cannot be written: " + std::string(std::strerror(errno)) + " in " +
          ShownName(folder);
    return nullptr;
  }
  ::close(fd);
  Console::RemoveOnKill(pattern);
  return std::unique_ptr<ReadTarget>(new ReadTarget(target, pattern, mode));
}

ReadTarget::~ReadTarget() {
  if (!m_committed) ::unlink(m_temporary.c_str());
  Console::KeepOnKill(m_temporary);
}

bool ReadTarget::OpenChipImage() {
  if (m_target.empty()) return CopyToStandardOutput();
  const int fd = ::open(m_temporary.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fchmod(fd, m_mode) == 0 && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) return false;
  m_committed = true;
  SyncFolder(Folder(m_target));
  return true;
}

// The file goes before its bytes are copied: a reader that stops early
// (head -c) leaves nothing behind.
bool ReadTarget::CopyToStandardOutput() {
  const int fd = ::open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::unlink(m_temporary.c_str());
  m_committed = true;
  std::vector<char> block(kCopyBlock);
  bool whole = true;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || !WriteAll(STDOUT_FILENO, block.data(), static_cast<std::size_t>(n))) {
      whole = false;
      break;
    }
  }
  ::close(fd);
  return whole;
}

}  // namespace brevix::cli
