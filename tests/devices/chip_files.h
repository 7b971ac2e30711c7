// Temporary folders and chip content files for the device tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brevix::test {

// A fresh folder under $TMPDIR (or /tmp), removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file of `size` bytes, each `fill`.
void writeChipFile(const std::string& path, std::uint64_t size, std::uint8_t fill);
// A file of `size` bytes that takes no disk space (reads as zeros).
void writeSparseFile(const std::string& path, std::uint64_t size);
std::vector<std::uint8_t> readBytes(const std::string& path, std::uint64_t offset,
                                    std::size_t n);
void writeBytes(const std::string& path, std::uint64_t offset,
                const std::vector<std::uint8_t>& bytes);
// Bytes that differ from block to block and from their neighbours.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed);

}  // namespace brevix::test

namespace brevix::test {

// A test name part made of `text`: letters and digits kept, the rest '_'.
std::string nameOf(const std::string& text);

}  // namespace brevix::test
