// Every text the window shows for the chip commands and the detections, in
// one place: the status line, the boxes and the progress bar. Trailing
// blanks and full-width punctuation belong to the texts. Each is marked
// for the catalog (N_) and shown through Tr (app/language/translation.h):
// a pattern with printf conversions is filled after the look-up.
#pragma once

#include "app/language/translation.h"

namespace brevix::app::chip_texts {

// The connect step of a command that found no programmer, or no chip.
inline constexpr const char* kNoDeviceStatus = N_("device not connected...");
inline constexpr const char* kNoDeviceBox = N_("device not connected！    ");
inline constexpr const char* kNoChipStatus = N_("device connected,chip not connected...");
inline constexpr const char* kNoChipBox = N_("device connected,chip not connected!   ");
// Added to the status line when the library tells why no programmer could
// be opened; the box adds the library's own words (the udev rule, the mode
// to set) on a line of their own. Texts of our own in the original's style.
inline constexpr const char* kNoAccessHint = N_("  no permission to open device，install its udev rule and plug it again...");
inline constexpr const char* kInUseHint = N_("  device is used by other program，close it and try again...");
inline constexpr const char* kWrongModeHint = N_("  device not in SPI mode，set its mode and plug it again...");
inline constexpr const char* kOpenFailedHint = N_("  device can not be opened，plug it again...");

// The detections: the quiet one's status, the reporting one's status and
// box, filled with the size ("2MB"), the box also with the bits ("(16Mbits)").
inline constexpr const char* kDetectNoDeviceBox = N_("device not connected!    ");
inline constexpr const char* kDetectNoChipQuietStatus = N_("device connected,no chip...");
inline constexpr const char* kDetectNoChipBox = N_("device connected,chip not connected!    ");
inline constexpr const char* kDetectFoundQuiet = N_("device connected，find%schip");
inline constexpr const char* kDetectFound = N_("device connected，find %s chip   ");
inline constexpr const char* kDetectFoundBox = N_("device connected，find     \r\nchip capa:%s ");
inline constexpr const char* kChipInfoCaption = N_("chip info");
inline constexpr const char* kSizeKB = N_("%dKB");
inline constexpr const char* kSizeMB = N_("%dMB");
inline constexpr const char* kBitsK = N_("(%dKbits)");
inline constexpr const char* kBitsM = N_("(%dMbits)");

// A chip whose size nothing tells, or a pick it cannot be reached at.
inline constexpr const char* kSizeUnknownStatus = N_("device connected，chip size unknown，pick its type in the list...");
inline constexpr const char* kSizeUnknownBox =
    N_("chip found, but its size is unknown!    \r\npick its type in the type list, then try again   ");
inline constexpr const char* kBeyondReachStatus = N_("chip size unknown，pick 25X128 or a smaller type...");
inline constexpr const char* kBeyondReachBox =
    N_("a chip of unknown size is reached with 3-byte addresses only!    \r\npick a type of at most 16MB (25X128)   ");

// Burn, verify and Auto without an image: the burn's box has one blank more.
inline constexpr const char* kNoImageStatus = N_("file not opened...");
inline constexpr const char* kNoImageBurnBox = N_("file not opened！     ");
inline constexpr const char* kNoImageBox = N_("file not opened！    ");

inline constexpr const char* kWarningCaption = N_("Warning");

// The chip refused for its protection.
inline constexpr const char* kProtectedStatus = N_("chip is write-protected，clear it in FirmOp → Chip protection...");
inline constexpr const char* kProtectedBox =
    N_("the chip is write-protected!    \r\nFirmOp → Chip protection shows what is protected and clears it   ");

// Before an erase or burn of a 1.8 V chip: the programmer gives it 3.3 V.
// Followed by the chip's name on a line of its own.
inline constexpr const char* kLowVoltageBox =
    N_("this chip runs on 1.8V!    \r\nthe programmer gives it 3.3V: put a 1.8V adapter between them   ");

// Erase.
inline constexpr const char* kErasing = N_("erasing...");
inline constexpr const char* kEraseSuccess = N_("erase success...");
inline constexpr const char* kEraseFailedStatus = N_("erase failed，take a look at device and chip...");
inline constexpr const char* kEraseFailedBox = N_("erase failed！   ");

// Empty check. In English the status and the box also say where the chip
// is used: the original leaves it unsaid.
inline constexpr const char* kEmptyCheckFailed = N_("failed，take a look at device and chip...");
inline constexpr const char* kEmptyStatus = N_("chip is empty...");
inline constexpr const char* kEmptyBox = N_("chip is empty!   ");
inline constexpr const char* kNotEmptyStatus = N_("not empty!");
inline constexpr const char* kNotEmptyBox = N_("not empty!   ");
// TRANSLATORS: shown in English only, after "not empty!": where the chip is used.
inline constexpr const char* kNotEmptyStatusDetail = N_(" (first byte that is not FF: %08llXh)");
// TRANSLATORS: shown in English only, after "not empty!   ": where the chip is used.
inline constexpr const char* kNotEmptyBoxDetail = N_("\r\nThe first byte that is not FF is at %08llXh.");

// Read.
inline constexpr const char* kScanModeSelected = N_("scan mode selected...");
inline constexpr const char* kReadSuccess = N_("read success...");
inline constexpr const char* kReadFailed = N_("read failed，take a look at device and chip capa...");

// Burn. In English the size question also gives both sizes.
inline constexpr const char* kOverflowQuestion =
    N_("file length is larger than the capa of the chip!      \r\n       continue？");
// TRANSLATORS: shown in English only, after the size question: both sizes.
inline constexpr const char* kOverflowQuestionDetail = N_("\r\n\r\nThe file has %llu bytes, the chip %llu.");
inline constexpr const char* kBurnSuccess = N_("burn success...");
inline constexpr const char* kBurnOverflowStatus = N_("burn success，overflow didn't burn...");
inline constexpr const char* kBurnOverflowBox = N_("burn success，overflow didn't burn！    ");
inline constexpr const char* kBurnEraseFirst = N_("burn failed，please erase chip at first...");
inline constexpr const char* kBurnFailed = N_("burn failed，take a look at device and chip capa...");

// Verify. A difference box gives the address, both bytes and how to
// answer; the summary counts the differences, on the status line and in
// the box.
inline constexpr const char* kDifferenceCaption = N_("error ");
inline constexpr const char* kDifferenceFormat =
    N_("%llXH error! \r\nfile date:%02XH chip date:%02XH     \r\nclick \"no\" for no remind,\"cancel\" for stop    ");
inline constexpr const char* kVerifySuccess = N_("verify success...");
inline constexpr const char* kVerifyOverflowStatus = N_("verify success，overflow didn't verify...");
inline constexpr const char* kVerifyOverflowBox = N_("verify success，overflow didn't verify！   ");
inline constexpr const char* kVerifyFailed = N_("verify failed，take a look at device and chip capa...");
inline constexpr const char* kVerifySummaryStatus = N_("verify finished，%derrors...");
inline constexpr const char* kVerifySummaryBox = N_("verify finished，%derrors!    ");
inline constexpr const char* kVerifySummaryOverflowStatus = N_("verify finished，%d errors,overflow didn't verify...");
inline constexpr const char* kVerifySummaryOverflowBox = N_("verify finished，%d errors,overflow didn't verify!    ");
// Added to a failed verify's status at a fast SPI clock, where a chip or a
// test clip that cannot keep up reads back wrong bytes.
inline constexpr const char* kSlowerClockHint = N_("  SPI clock is fast，try a lower one in Set → SPI clock...");

// Auto.
inline constexpr const char* kAutoSuccess = N_("auto success...");

// Write changed blocks (Burn menu, F2): a compare, then an erase and burn
// of only what differs, and a verify of what was written. Texts of our own
// in the original's style. The success is filled with what was erased,
// burned and compared ("64KB", "60KB", "8MB"), the unfinished stretch with
// its first and last address.
inline constexpr const char* kWriteChangesMenuText = N_("Write changed blocks(&B)");
inline constexpr const char* kCompareFailed = N_("compare failed，take a look at device and chip capa...");
inline constexpr const char* kWriteChangesNothing = N_("chip holds the file already，nothing written...");
inline constexpr const char* kWriteChangesSuccess = N_("write success，erased %s，burned %s of %s...");
inline constexpr const char* kWriteChangesFailed = N_("write failed，take a look at device and chip...");
inline constexpr const char* kUnfinishedFormat =
    N_("%llXH - %llXH holds neither the old data nor the file's!    \r\nwrite again before the chip is used   ");
inline constexpr const char* kNoRangeEraseStatus = N_("chip erases only as a whole，use Auto...");
inline constexpr const char* kNoRangeEraseBox =
    N_("this chip can only be erased whole!    \r\nuse Auto (F9) to erase, burn and verify all of it   ");
// A size that is not a whole number of KB.
inline constexpr const char* kSizeBytes = N_("%llubytes");

// The progress bar: the step and its percentage ("burned42%").
inline constexpr const char* kEmptyCheckProgress = N_("empty%d%%");
inline constexpr const char* kReadProgress = N_("read%d%%");
inline constexpr const char* kBurnProgress = N_("burned%d%%");
inline constexpr const char* kVerifyProgress = N_("verified%d%%");
inline constexpr const char* kCompareProgress = N_("compared%d%%");
inline constexpr const char* kWriteProgress = N_("written%d%%");

// The capacity beside the type list: "%dKbytes" below 1 MiB, else
// "%dMbytes"; while no type stands for the chip, "unknown".
inline constexpr const char* kCapacityKbytes = N_("%dKbytes");
inline constexpr const char* kCapacityMbytes = N_("%dMbytes");
inline constexpr const char* kCapacityUnknown = N_("unknown");

}  // namespace brevix::app::chip_texts
