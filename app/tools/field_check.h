// The entry fields of the data tools: which characters a field takes while
// the user types, and how its text becomes a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brevix::app {

enum class FieldChars { Hex, Decimal };

// A refused character: the text without it, and the caret where it stood.
struct FieldRefusal {
  std::string text;
  int caret = 0;
};

// Checks the character just before the caret (the first one when the caret
// is at the start). The caret counts characters, not bytes. Nothing when the
// field is empty or the character is allowed.
std::optional<FieldRefusal> CheckTypedCharacter(const std::string& text, int caret, FieldChars allowed);

// Digit by digit, shifted left by 4 before each: a character below "A"
// counts its code minus 48, any other its code minus 55. The fields take
// at most 8 digits, so 32 bits always hold the value.
std::uint32_t HexFieldValue(const std::string& text);
// Decimal, value x 10 + digit. Ten digits may exceed 32 bits, so the value
// is kept whole rather than wrapped.
std::uint64_t DecimalFieldValue(const std::string& text);
// Upper-case hexadecimal without leading zeros ("%X").
std::string HexNumberText(std::uint64_t value);

}  // namespace brevix::app
