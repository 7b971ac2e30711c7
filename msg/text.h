// Bounded text handling: every text of the library lives in a fixed buffer,
// and a text too long for its buffer is cut rather than overflowing it.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace brevix::msg {

// Longest texts, in bytes of the locale's character set.
inline constexpr std::size_t kMaxFormat = 512;    // a message format
inline constexpr std::size_t kMaxMessage = 515;   // a formatted message
inline constexpr std::size_t kMaxCaptionFormat = 80;
inline constexpr std::size_t kMaxCaption = 83;
inline constexpr std::size_t kMaxIceName = 80;

// The length `text` keeps when cut to at most `limit` bytes: never inside a
// multi-byte UTF-8 sequence, so a cut text stays well-formed.
std::size_t cutLength(const char* text, std::size_t limit);

// Copies `source` (null = empty) into `buffer` of `size` bytes, cut to fit;
// always terminated.
void copyCut(char* buffer, std::size_t size, const char* source);

// printf-style formatting into `buffer` of `size` bytes, cut to fit; always
// terminated.
void formatCut(char* buffer, std::size_t size, const char* format, va_list arguments);

}  // namespace brevix::msg
