// Texts of the image information in the main window: the shortened path,
// the file name, the size and the sum code, and the zero-padded hex numbers
// they share with the modification log.
#pragma once

#include <cstdint>
#include <string>

namespace brevix::app {

// Longest path the path box shows unshortened.
inline constexpr std::size_t kPathTextLimit = 53;

// Drops leading folders while the path is longer than kPathTextLimit and
// marks the cut with "/.../": "/a/b/c/name.bin" keeps its trailing parts.
std::string ShortenPathText(const std::string& path);
// The part after the last "/", or the whole path when it has none.
std::string FileNameOf(const std::string& path);
// "%0.2fKB" of the length in KiB.
std::string SizeText(std::uint64_t length);
// Bits above 31 in two digits, then the low 32 bits in eight: a sum below
// 2^40 shows as exactly ten upper-case digits.
std::string SumCodeText(std::uint64_t sum);
// `value` as upper-case hex in a field of `width`, padded with "0".
std::string HexText(std::uint64_t value, int width);

}  // namespace brevix::app
