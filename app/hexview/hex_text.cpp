#include "app/hexview/hex_text.h"

#include <cstdio>

namespace brevix::app {

std::string HexByteText(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

std::string HexAddressText(std::uint64_t address) {
  char text[17];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(address));
  return text;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::optional<std::uint8_t> ParseHexByte(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!IsHexDigit(c)) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return static_cast<std::uint8_t>(value);
}

char AsciiCellChar(std::uint8_t value) {
  return value >= 0x21 && value <= 0x7E ? static_cast<char>(value) : '.';
}

}  // namespace brevix::app
