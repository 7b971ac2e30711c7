// The search pattern of the Find dialog: the byte string as hexadecimal
// text, two capital digits a byte, built from the dialog's search text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevix::app {

// Hexadecimal mode: capitals; an odd count gets a leading "0". Nothing when
// the text holds a blank or any character other than "0".."9", "A".."F".
std::optional<std::string> PatternFromHexText(const std::string& text);
// Character mode: every byte of the text in the locale's character set.
std::string PatternFromCharacters(const std::string& text);
// The bytes a pattern stands for ("0ABC" gives 0A BC).
std::vector<std::uint8_t> PatternBytes(const std::string& pattern);

}  // namespace brevix::app
