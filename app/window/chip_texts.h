// Every text the window shows for the chip commands and the detections, in
// one place: the status line, the boxes and the progress bar. Trailing
// blanks and full-width punctuation belong to the texts. A translation of
// the window replaces these, and nothing else of the chip commands.
#pragma once

namespace brevix::app::chip_texts {

// The connect step of a command that found no programmer, or no chip.
inline constexpr const char* kNoDeviceStatus = "device not connected...";
inline constexpr const char* kNoDeviceBox = "device not connected！    ";
inline constexpr const char* kNoChipStatus = "device connected,chip not connected...";
inline constexpr const char* kNoChipBox = "device connected,chip not connected!   ";

// The detections. The quiet one says "find%schip" of the size, the
// reporting one "find %s chip   " and its box.
inline constexpr const char* kDetectNoDeviceBox = "device not connected!    ";
inline constexpr const char* kDetectNoChipQuietStatus = "device connected,no chip...";
inline constexpr const char* kDetectNoChipBox = "device connected,chip not connected!    ";
inline constexpr const char* kDetectFoundQuiet = "device connected，find";
inline constexpr const char* kDetectFoundQuietEnd = "chip";
inline constexpr const char* kDetectFound = "device connected，find ";
inline constexpr const char* kDetectFoundEnd = " chip   ";
inline constexpr const char* kDetectFoundBox = "device connected，find     \r\nchip capa:";
inline constexpr const char* kChipInfoCaption = "chip info";

// A chip whose size nothing tells, or a pick it cannot be reached at.
inline constexpr const char* kSizeUnknownStatus = "device connected，chip size unknown，pick its type in the list...";
inline constexpr const char* kSizeUnknownBox =
    "chip found, but its size is unknown!    \r\npick its type in the type list, then try again   ";
inline constexpr const char* kBeyondReachStatus = "chip size unknown，pick 25X128 or a smaller type...";
inline constexpr const char* kBeyondReachBox =
    "a chip of unknown size is reached with 3-byte addresses only!    \r\npick a type of at most 16MB (25X128)   ";

// Burn, verify and Auto without an image: the burn's box has one blank more.
inline constexpr const char* kNoImageStatus = "file not opened...";
inline constexpr const char* kNoImageBurnBox = "file not opened！     ";
inline constexpr const char* kNoImageBox = "file not opened！    ";

inline constexpr const char* kWarningCaption = "Warning";

// The chip refused for its protection.
inline constexpr const char* kProtectedStatus = "chip is write-protected，clear it in FirmOp → Chip protection...";
inline constexpr const char* kProtectedBox =
    "the chip is write-protected!    \r\nFirmOp → Chip protection shows what is protected and clears it   ";

// Before an erase or burn of a 1.8 V chip: the programmer gives it 3.3 V.
// Followed by the chip's name on a line of its own.
inline constexpr const char* kLowVoltageBox =
    "this chip runs on 1.8V!    \r\nthe programmer gives it 3.3V: put a 1.8V adapter between them   ";

// Erase.
inline constexpr const char* kErasing = "erasing...";
inline constexpr const char* kEraseSuccess = "erase success...";
inline constexpr const char* kEraseFailedStatus = "erase failed，take a look at device and chip...";
inline constexpr const char* kEraseFailedBox = "erase failed！   ";

// Empty check.
inline constexpr const char* kEmptyCheckFailed = "failed，take a look at device and chip...";
inline constexpr const char* kEmptyStatus = "chip is empty...";
inline constexpr const char* kEmptyBox = "chip is empty!   ";
inline constexpr const char* kNotEmptyStatus = "not empty!";
inline constexpr const char* kNotEmptyBox = "not empty!   ";

// Read.
inline constexpr const char* kScanModeSelected = "scan mode selected...";
inline constexpr const char* kReadSuccess = "read success...";
inline constexpr const char* kReadFailed = "read failed，take a look at device and chip capa...";

// Burn.
inline constexpr const char* kOverflowQuestion =
    "file length is larger than the capa of the chip!      \r\n       continue？";
inline constexpr const char* kBurnSuccess = "burn success...";
inline constexpr const char* kBurnOverflowStatus = "burn success，overflow didn't burn...";
inline constexpr const char* kBurnOverflowBox = "burn success，overflow didn't burn！    ";
inline constexpr const char* kBurnEraseFirst = "burn failed，please erase chip at first...";
inline constexpr const char* kBurnFailed = "burn failed，take a look at device and chip capa...";

// Verify. A difference box is "%XH error! " with the address, then the
// bytes and how to answer; the summary counts the differences.
inline constexpr const char* kDifferenceCaption = "error ";
inline constexpr const char* kDifferenceFormat =
    "%llXH error! \r\nfile date:%02XH chip date:%02XH     \r\nclick \"no\" for no remind,\"cancel\" for stop    ";
inline constexpr const char* kVerifySuccess = "verify success...";
inline constexpr const char* kVerifyOverflowStatus = "verify success，overflow didn't verify...";
inline constexpr const char* kVerifyOverflowBox = "verify success，overflow didn't verify！   ";
inline constexpr const char* kVerifyFailed = "verify failed，take a look at device and chip capa...";
inline constexpr const char* kVerifySummary = "verify finished，";
inline constexpr const char* kVerifySummaryErrors = "errors";
inline constexpr const char* kVerifySummaryOverflow = " errors,overflow didn't verify";
inline constexpr const char* kVerifySummaryStatusEnd = "...";
inline constexpr const char* kVerifySummaryBoxEnd = "!    ";
// Added to a failed verify's status at a fast SPI clock, where a chip or a
// test clip that cannot keep up reads back wrong bytes.
inline constexpr const char* kSlowerClockHint = "  SPI clock is fast，try a lower one in Set → SPI clock...";

// Auto.
inline constexpr const char* kAutoSuccess = "auto success...";

// The progress bar: the step, then its percentage ("burned42%").
inline constexpr const char* kEmptyCheckProgress = "empty";
inline constexpr const char* kReadProgress = "read";
inline constexpr const char* kBurnProgress = "burned";
inline constexpr const char* kVerifyProgress = "verified";

// The capacity beside the type list while no type stands for the chip.
inline constexpr const char* kCapacityUnknown = "unknown";

}  // namespace brevix::app::chip_texts
