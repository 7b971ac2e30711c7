#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brevix::platform {

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

namespace {

int accessFlags(FileAccess access) {
  switch (access) {
    case FileAccess::read: return O_RDONLY;
    case FileAccess::write: return O_WRONLY;
    case FileAccess::readWrite: return O_RDWR;
    case FileAccess::append: return O_WRONLY | O_APPEND;
  }
  return O_RDONLY;
}

// Truncation waits until the lock is held, so a refused open changes nothing.
int creationFlags(FileCreation creation) {
  switch (creation) {
    case FileCreation::openExisting: return 0;
    case FileCreation::openAlways: return O_CREAT;
    case FileCreation::createAlways: return O_CREAT;
    case FileCreation::createNew: return O_CREAT | O_EXCL;
    case FileCreation::truncateExisting: return 0;
  }
  return 0;
}

bool truncates(FileCreation creation) {
  return creation == FileCreation::createAlways || creation == FileCreation::truncateExisting;
}

bool isSpecial(const struct stat& info) { return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode); }

bool clearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int lockFor(FileShare share) { return share == FileShare::none ? LOCK_EX : LOCK_SH; }

int lockNow(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

// Looks before it opens, so that opening a device has no side effect, and
// opens without blocking, so that a FIFO swapped in meanwhile cannot hold
// the caller either; the open descriptor decides.
File File::open(const std::string& path, FileAccess access, FileShare share,
                FileCreation creation) {
  File file;
  if (truncates(creation) && access == FileAccess::read) {
    file.error_ = EINVAL;
    return file;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && isSpecial(info)) {
    file.error_ = kNotRegularFile;
    return file;
  }
  int fd;
  do {
    fd = ::open(path.c_str(),
                accessFlags(access) | creationFlags(creation) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A FIFO without a reader, or a socket, refuses a non-blocking open.
    file.error_ = errno == ENXIO && ::stat(path.c_str(), &info) == 0 && isSpecial(info) ? kNotRegularFile : errno;
    return file;
  }
  file.fd_ = fd;
  if (fstat(fd, &info) != 0) {
    file.fail();
  } else if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    file.fail();
  } else if (!S_ISREG(info.st_mode)) {
    errno = kNotRegularFile;
    file.fail();
  } else if (!clearNonBlocking(fd)) {
    file.fail();
  } else if (lockNow(fd, lockFor(share)) != 0) {
    file.fail();
  } else if (truncates(creation) && ftruncate(fd, 0) != 0) {
    file.fail();
  } else {
    return file;
  }
  const int error = file.error_;
  file.close();
  file.error_ = error;
  return file;
}

File::~File() { close(); }

File::File(File&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

std::int64_t File::fail() {
  error_ = errno;
  return -1;
}

std::int64_t File::read(void* buffer, std::size_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  // Like a file read elsewhere: fill the buffer unless the end comes first.
  while (done < length) {
    const ssize_t n = ::read(fd_, bytes + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  error_ = 0;
  return static_cast<std::int64_t>(done);
}

std::int64_t File::write(const void* buffer, std::size_t length) {
  return writeCounted(buffer, length) == length ? static_cast<std::int64_t>(length) : -1;
}

std::size_t File::writeCounted(const void* buffer, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd_, bytes + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail();
      return done;
    }
    if (n == 0) {  // nothing taken and no reason given: as good as a full disk
      errno = ENOSPC;
      fail();
      return done;
    }
    done += static_cast<std::size_t>(n);
  }
  error_ = 0;
  return done;
}

std::int64_t File::seek(std::int64_t offset, SeekFrom from) {
  const int whence = from == SeekFrom::begin ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
  const off_t position = lseek(fd_, offset, whence);
  if (position < 0) return fail();
  error_ = 0;
  return position;
}

std::int64_t File::position() { return seek(0, SeekFrom::current); }

std::int64_t File::size() {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return fail();
  error_ = 0;
  return info.st_size;
}

namespace {

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity id;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  id.size = info.st_size;
  id.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return id;
}

}  // namespace

std::optional<FileIdentity> File::identity() {
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    fail();
    return std::nullopt;
  }
  error_ = 0;
  return IdentityOf(info);
}

std::optional<FileIdentity> File::identityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

bool File::resize(std::int64_t length) {
  if (length < 0) {
    errno = EINVAL;
    return fail() == 0;
  }
  if (ftruncate(fd_, length) != 0) return fail() == 0;
  error_ = 0;
  return true;
}

bool File::flush() {
  if (fsync(fd_) != 0) return fail() == 0;
  error_ = 0;
  return true;
}

bool File::close() {
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  // The lock goes with the descriptor. close is not retried on EINTR:
  // on Linux the descriptor is gone either way.
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0 && errno != EINTR) return fail() == 0;
  error_ = 0;
  return true;
}

}  // namespace brevix::platform
