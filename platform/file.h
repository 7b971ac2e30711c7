// Files with share modes, 64-bit offsets and errno results.
//
// Share modes map to flock on the whole file: no sharing takes an exclusive
// lock, any sharing a shared one. So an open without sharing fails while
// any other open of the file exists, and the other way round; two sharing
// opens always coexist (flock cannot tell read-sharing from write-sharing).
// Locks are advisory: they bind only programs that use this class.
//
// Only regular files open. A FIFO, socket or device in a file's place could
// block the caller for ever or feed it without end, so such a path is
// refused (kNotRegularFile) before anything waits on it; a folder gives
// EISDIR.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brevix::platform {

// `append` writes only at the end, each write at the end of that moment
// (O_APPEND): what a log needs, and the only way into a file the system
// keeps append-only (chattr +a).
enum class FileAccess { read, write, readWrite, append };
enum class FileShare { none, read, readWrite };
// Truncating creations need write access (EINVAL otherwise).
enum class FileCreation {
  openExisting,      // fail when absent
  openAlways,        // create when absent, keep contents
  createAlways,      // create or truncate
  createNew,         // fail when present
  truncateExisting,  // fail when absent, truncate
};
enum class SeekFrom { begin, current, end };

// error() of an open refused because the path names a FIFO, a socket or a device.
inline constexpr int kNotRegularFile = EMEDIUMTYPE;

// What tells one file from another, and one version of it from the next.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // last data change, nanoseconds since the epoch
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class File {
 public:
  File() = default;
  ~File();  // closes
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Never throws: check isOpen() and error(). A share conflict is EWOULDBLOCK.
  static File open(const std::string& path, FileAccess access, FileShare share,
                   FileCreation creation);

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // errno of the last failed call on this object, 0 after a success.
  int error() const { return error_; }

  // Bytes read (0 at the end), or -1.
  std::int64_t read(void* buffer, std::size_t length);
  // Writes everything (retrying short writes and EINTR); bytes written
  // equals length on success, else -1 (some bytes may be written).
  std::int64_t write(const void* buffer, std::size_t length);
  // The same, but tells how many bytes reached the file: `length` on
  // success, fewer when a write failed (full disk...), with error() set.
  std::size_t writeCounted(const void* buffer, std::size_t length);
  // New position from the start, or -1.
  std::int64_t seek(std::int64_t offset, SeekFrom from = SeekFrom::begin);
  std::int64_t position();
  std::int64_t size();
  // Nothing when the file cannot be examined.
  std::optional<FileIdentity> identity();
  // The identity of what `path` names now (links followed), without opening it.
  static std::optional<FileIdentity> identityOf(const std::string& path);
  // Truncates or extends (with zeros, sparse where the file system can).
  bool resize(std::int64_t length);
  bool flush();
  bool close();

 private:
  std::int64_t fail();
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace brevix::platform
