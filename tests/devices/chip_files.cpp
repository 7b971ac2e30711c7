#include "tests/devices/chip_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace brevix::test {
namespace {

int openOrThrow(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

}  // namespace

void writeChipFile(const std::string& path, std::uint64_t size, std::uint8_t fill) {
  int fd = openOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<std::uint8_t> chunk(64 * 1024, fill);
  for (std::uint64_t done = 0; done < size;) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
    if (::pwrite(fd, chunk.data(), piece, static_cast<off_t>(done)) != static_cast<ssize_t>(piece)) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += piece;
  }
  ::close(fd);
}

void writeSparseFile(const std::string& path, std::uint64_t size) {
  int fd = openOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
  int rc = ::ftruncate(fd, static_cast<off_t>(size));
  ::close(fd);
  if (rc != 0) throw std::runtime_error("cannot size " + path);
}

std::vector<std::uint8_t> readBytes(const std::string& path, std::uint64_t offset, std::size_t n) {
  int fd = openOrThrow(path, O_RDONLY);
  std::vector<std::uint8_t> bytes(n);
  ssize_t got = ::pread(fd, bytes.data(), n, static_cast<off_t>(offset));
  ::close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

void writeBytes(const std::string& path, std::uint64_t offset,
                const std::vector<std::uint8_t>& bytes) {
  int fd = openOrThrow(path, O_WRONLY);
  ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  ::close(fd);
  if (put != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(n);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

}  // namespace brevix::test

namespace brevix::test {

std::string nameOf(const std::string& text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace brevix::test
