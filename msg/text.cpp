/*
 * Cuts, copies and formats text into fixed buffers. Both writers cut through
 * withoutSplitSequence(), which steps back from the cut to the last lead byte and drops its
 * sequence if bytes are missing.
 */
#include "msg/text.h"

#include <cstdio>
#include <cstring>

namespace brevix::msg {
namespace {

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the UTF-8 sequence that `lead` starts (1 for anything else).
std::size_t sequenceLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Drops a multi-byte sequence that a cut after `length` bytes left incomplete.
std::size_t withoutSplitSequence(const char* text, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t start = length;
  while (start > 0 && length - start < 4 && isContinuationByte(bytes[start - 1])) --start;
  // Only continuation bytes, or nothing, precede the cut, so there is no lead byte to judge by.
  if (start == 0) return length;
  std::size_t lead = start - 1;
  // For 61 C3 A9 cut at 2, lead is 1 and one byte of two is left, so the result is 1.
  return length - lead < sequenceLength(bytes[lead]) ? lead : length;
}

}  // namespace

std::size_t cutLength(const char* text, std::size_t limit) {
  // Reads at most one byte past the limit, enough to tell that the text is too long.
  std::size_t length = strnlen(text, limit + 1);
  if (length <= limit) return length;
  return withoutSplitSequence(text, limit);
}

void copyCut(char* buffer, std::size_t size, const char* source) {
  if (size == 0) return;
  if (source == nullptr) source = "";
  std::size_t length = cutLength(source, size - 1);
  std::memmove(buffer, source, length);
  buffer[length] = '\0';
}

void formatCut(char* buffer, std::size_t size, const char* format, va_list arguments) {
  if (size == 0) return;
  int wanted = std::vsnprintf(buffer, size, format, arguments);
  if (wanted < 0) {
    buffer[0] = '\0';
    return;
  }
  // vsnprintf returns the full length without the terminator, so 4 bytes wanted in a buffer of 4
  // already means a cut.
  if (static_cast<std::size_t>(wanted) >= size) buffer[withoutSplitSequence(buffer, size - 1)] = '\0';
}

}  // namespace brevix::msg
