#include "app/tools/find_pattern.h"

#include "app/hexview/hex_text.h"
#include "app/image/locale_text.h"

namespace brevix::app {

std::optional<std::string> PatternFromHexText(const std::string& text) {
  std::string pattern = text;
  for (char& c : pattern) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (pattern.find(' ') != std::string::npos) return std::nullopt;
  if (pattern.size() % 2 != 0) pattern.insert(pattern.begin(), '0');
  for (const char c : pattern) {
    if (!IsHexDigit(c)) return std::nullopt;
  }
  return pattern;
}

std::string PatternFromCharacters(const std::string& text) {
  std::string pattern;
  for (const char c : ToLocaleText(text)) pattern += HexByteText(static_cast<std::uint8_t>(c));
  return pattern;
}

std::vector<std::uint8_t> PatternBytes(const std::string& pattern) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(pattern.size() / 2);
  for (std::size_t i = 0; i + 1 < pattern.size(); i += 2) {
    if (const auto byte = ParseHexByte(std::string_view(pattern).substr(i, 2))) bytes.push_back(*byte);
  }
  return bytes;
}

}  // namespace brevix::app
