/*
 * Checks entry fields one typed character at a time and converts their text to and from numbers.
 * The converters do no checking of their own: they rely on the field having let through only the
 * digits that CheckTypedCharacter allows. An empty text converts to 0, so callers that need an
 * entry must test for it.
 */
#include "app/tools/field_check.h"

#include <cstdio>
#include <vector>

namespace brevix::app {
namespace {

// The byte offsets at which the characters of a UTF-8 text start.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character; "A中" has four bytes but starts only at 0
    // and 1.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

bool Allowed(const std::string& character, FieldChars allowed) {
  // A character of several bytes is never a digit, and is refused whole.
  if (character.size() != 1) return false;
  const char c = character[0];
  if (c >= '0' && c <= '9') return true;
  return allowed == FieldChars::Hex && c >= 'A' && c <= 'F';
}

}  // namespace

std::optional<FieldRefusal> CheckTypedCharacter(const std::string& text, int caret, FieldChars allowed) {
  const std::vector<std::size_t> starts = CharacterStarts(text);
  if (starts.empty()) return std::nullopt;
  const int count = static_cast<int>(starts.size());
  // A caret past the end is taken as standing at the end: with 3 characters, carets 3 and 9 both
  // give index 2.
  const int index = caret <= 0 ? 0 : (caret > count ? count - 1 : caret - 1);
  const std::size_t begin = starts[static_cast<std::size_t>(index)];
  const std::size_t end = index + 1 < count ? starts[static_cast<std::size_t>(index) + 1] : text.size();
  if (Allowed(text.substr(begin, end - begin), allowed)) return std::nullopt;
  // For "1G2" with the caret at 2, index is 1, G is cut out, and the result is "12" with the caret
  // at 1.
  return FieldRefusal{text.substr(0, begin) + text.substr(end), index};
}

std::uint32_t HexFieldValue(const std::string& text) {
  std::uint32_t value = 0;
  for (const char c : text) {
    const int digit = c < 'A' ? c - 48 : c - 55;
    // "1F" gives 1, then 16 + 15 = 31.
    value = (value << 4) + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::uint64_t DecimalFieldValue(const std::string& text) {
  std::uint64_t value = 0;
  for (const char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

std::string HexNumberText(std::uint64_t value) {
  // Sixteen digits hold any 64-bit value, plus one byte for the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace brevix::app
