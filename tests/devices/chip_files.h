// Chip content files for the device tests, in a TempDir of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace brevix::test {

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
