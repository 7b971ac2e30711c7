// Texts of the chip commands and detections in the window, which more than
// one of them shows or which the window reacts to.
#pragma once

#include <cstdint>

namespace brevix::app {

inline constexpr const char* kEraseFailedStatus = "erase failed，take a look at device and chip...";
inline constexpr const char* kEraseFailedBox = "erase failed！   ";
inline constexpr const char* kOverflowQuestion =
    "file length is larger than the capa of the chip!      \r\n       continue？";

inline constexpr const char* kSizeUnknownStatus = "device connected，chip size unknown，pick its type in the list...";
inline constexpr const char* kSizeUnknownBox =
    "chip found, but its size is unknown!    \r\npick its type in the type list, then try again   ";
inline constexpr const char* kBeyondReachStatus = "chip size unknown，pick 25X128 or a smaller type...";
inline constexpr const char* kBeyondReachBox =
    "a chip of unknown size is reached with 3-byte addresses only!    \r\npick a type of at most 16MB (25X128)   ";
inline constexpr const char* kProtectedStatus = "chip is write-protected，clear it in FirmOp → Chip protection...";
inline constexpr const char* kProtectedBox =
    "the chip is write-protected!    \r\nFirmOp → Chip protection shows what is protected and clears it   ";

// Added to a failed verify's status at a fast SPI clock, where a chip or a
// test clip that cannot keep up reads back wrong bytes.
inline constexpr std::uint32_t kFastClockKhz = 30000;
inline constexpr const char* kSlowerClockHint = "  SPI clock is fast，try a lower one in Set → SPI clock...";

}  // namespace brevix::app
