#include "devices/sim/flash_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace brevix::sim {
namespace {

// Chunk of the bulk erase and of the read-modify-write of a program.
constexpr std::size_t kChunk = 64 * 1024;

FileIdentity identityFromStat(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

bool identityOf(const std::string& path, FileIdentity* identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *identity = identityFromStat(st);
  return true;
}

std::unique_ptr<FlashFile> FlashFile::open(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error != nullptr) *error = path + ": not a regular file";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FlashFile>(new FlashFile(fd, identityFromStat(st)));
}

FlashFile::~FlashFile() { ::close(fd_); }

bool FlashFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  std::fill(out + done, out + n, std::uint8_t{0xFF});
  return done == n;
}

bool FlashFile::writeAll(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(fd_, data + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool FlashFile::programAnd(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t> cells(std::min(n, kChunk));
  bool ok = true;
  for (std::size_t done = 0; done < n;) {
    std::size_t piece = std::min(n - done, kChunk);
    ok = read(offset + done, cells.data(), piece) && ok;
    for (std::size_t i = 0; i < piece; ++i) cells[i] &= data[done + i];
    ok = writeAll(offset + done, cells.data(), piece) && ok;
    done += piece;
  }
  return ok;
}

bool FlashFile::erase(std::uint64_t offset, std::uint64_t n) {
  std::vector<std::uint8_t> ones(static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk)),
                                 0xFF);
  for (std::uint64_t done = 0; done < n;) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, kChunk));
    if (!writeAll(offset + done, ones.data(), piece)) return false;
    done += piece;
  }
  return true;
}

}  // namespace brevix::sim
