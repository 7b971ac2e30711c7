// Texts of the hex view: bytes and addresses as upper-case hex padded with
// "0", the hex digits the cell editor accepts, and the ASCII column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevix::app {

// Two digits: 0x0A shows as "0A".
std::string HexByteText(std::uint8_t value);
// At least eight digits: 0x10 shows as "00000010".
std::string HexAddressText(std::uint64_t address);
// "0".."9" and "A".."F" only: the editor turns letters into capitals first.
bool IsHexDigit(char c);
// One or two hex digits; one digit stands for "0" followed by it.
std::optional<std::uint8_t> ParseHexByte(std::string_view text);
// The byte itself from 0x21 to 0x7E; every other byte, the blank among them, as ".".
char AsciiCellChar(std::uint8_t value);

}  // namespace brevix::app
