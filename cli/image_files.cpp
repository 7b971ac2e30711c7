#include "cli/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace brevix::cli {
namespace {

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

}  // namespace

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::unique_ptr<ImageFile> ImageFile::Open(const std::string& path, std::string& why) {
  platform::File file =
      platform::File::open(path, platform::FileAccess::read, platform::FileShare::readWrite,
                           platform::FileCreation::openExisting);
  if (!file.isOpen()) {
    const int error = file.error();
    if (error == platform::kNotRegularFile) {
      why = path + " is not a regular file: give the image file itself";
    } else {
      why = path + " cannot be read: " + std::strerror(error);
    }
    return nullptr;
  }
  const std::int64_t size = file.size();
  if (size < 0) {
    why = path + " cannot be read: " + std::strerror(file.error());
    return nullptr;
  }
  if (size == 0) {
    why = path + " is empty: there is nothing to put into the chip";
    return nullptr;
  }
  return std::unique_ptr<ImageFile>(new ImageFile(std::move(file), static_cast<std::uint64_t>(size)));
}

// A file cut short meanwhile delivers fewer bytes, which the commands
// treat as a failure.
std::size_t ImageFile::ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) {
  if (m_file.seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset)) return 0;
  std::size_t done = 0;
  while (done < length) {
    const std::int64_t n = m_file.read(static_cast<char*>(buffer) + done, length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::unique_ptr<ReadTarget> ReadTarget::Prepare(const std::string& path, mode_t mode, std::string& why) {
  const std::string target = Resolved(path);
  struct stat info{};
  if (::stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      why = path + " is not a regular file: give the name of a file to write";
      return nullptr;
    }
    mode = info.st_mode & 07777;
  }
  std::string pattern = Folder(target) + "/." + BaseName(target) + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    why = path + " cannot be written: " + std::string(std::strerror(errno)) + " in " + Folder(target);
    return nullptr;
  }
  ::close(fd);
  return std::unique_ptr<ReadTarget>(new ReadTarget(target, pattern, mode));
}

ReadTarget::~ReadTarget() {
  if (!m_committed) ::unlink(m_temporary.c_str());
}

bool ReadTarget::OpenChipImage() {
  const int fd = ::open(m_temporary.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fchmod(fd, m_mode) == 0 && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) return false;
  m_committed = true;
  SyncFolder(Folder(m_target));
  return true;
}

}  // namespace brevix::cli
