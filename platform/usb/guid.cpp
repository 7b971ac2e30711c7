/*
 * Converts a Guid to and from its registry text. Parsing settles the length and the dashes first,
 * so the hex reader can index fixed positions without bounds checks. Formatting writes the braced
 * upper-case form, which parses back to an equal Guid.
 */
#include "platform/usb/guid.h"

#include <cstdio>

namespace brevix::platform::usb {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `text[at]`; false on any non-hex character.
bool readHex(std::string_view text, std::size_t at, std::size_t digits, std::uint32_t& value) {
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = hexValue(text[at + i]);
    if (digit < 0) return false;
    // Each digit moves the earlier ones up four bits: "8C7" gives 0x8, 0x8C, 0x8C7. Eight digits
    // just fill the 32 bits.
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return true;
}

}  // namespace

std::optional<Guid> Guid::parse(std::string_view text) {
  // 38 is the 36-character form plus two braces; a single brace makes 37 and fails the next length
  // check.
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;

  Guid guid;
  std::uint32_t value = 0;
  if (!readHex(text, 0, 8, value)) return std::nullopt;
  guid.data1 = value;
  if (!readHex(text, 9, 4, value)) return std::nullopt;
  guid.data2 = static_cast<std::uint16_t>(value);
  if (!readHex(text, 14, 4, value)) return std::nullopt;
  guid.data3 = static_cast<std::uint16_t>(value);
  // Where each byte's two digits start; the jump from 21 to 24 steps over the dash at 23.
  static constexpr std::size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (std::size_t i = 0; i < 8; ++i) {
    if (!readHex(text, kByteAt[i], 2, value)) return std::nullopt;
    guid.data4[i] = static_cast<std::uint8_t>(value);
  }
  return guid;
}

std::string Guid::format() const {
  // 38 characters and the terminating zero.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(data1), data2, data3, data4[0], data4[1], data4[2],
                data4[3], data4[4], data4[5], data4[6], data4[7]);
  return text;
}

}  // namespace brevix::platform::usb
