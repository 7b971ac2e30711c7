// The memory array of a simulated chip: a file, accessed in place.
//
// The file is never loaded whole, so chips of any size cost no memory, and
// a test can look at the "chip" with ordinary file tools.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace brevix::sim {

// What tells one file from another: the socket reopens a chip whose file
// was replaced.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FlashFile {
 public:
  // Opens `path` for reading and writing. Null on failure, with the reason
  // in `*error` when given.
  static std::unique_ptr<FlashFile> open(const std::string& path, std::string* error);
  ~FlashFile();
  FlashFile(const FlashFile&) = delete;
  FlashFile& operator=(const FlashFile&) = delete;

  std::uint64_t size() const { return identity_.size; }
  const FileIdentity& identity() const { return identity_; }

  // Bytes the file cannot deliver (I/O error, file shrunk) read as 0xFF,
  // like erased cells. False when anything was missing.
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
  // Programs by AND: a program can only clear bits.
  bool programAnd(std::uint64_t offset, const std::uint8_t* data, std::size_t n);
  // Sets `n` bytes to 0xFF.
  bool erase(std::uint64_t offset, std::uint64_t n);

 private:
  FlashFile(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  bool writeAll(std::uint64_t offset, const std::uint8_t* data, std::size_t n);

  int fd_;
  FileIdentity identity_;
};

// Identity of the file at `path`, if there is a regular file.
bool identityOf(const std::string& path, FileIdentity* identity);

}  // namespace brevix::sim
