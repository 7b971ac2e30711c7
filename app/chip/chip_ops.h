// The chip commands: erase, empty check, read, burn, verify and Auto. They
// run one at a time on one programmer (the window's worker, or a thread of
// qarm_flash), talk to it through its ChipLink and report through a
// ChipHost: the window's status line, boxes, progress bar and sounds, or
// the lines of the command line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/chip/chip_host.h"
#include "app/chip/chip_link.h"
#include "app/chip/chip_texts.h"
#include "platform/file.h"

namespace brevix::app {

// What the chip commands need of the image: the window's open image and hex
// view, or a file of the command line.
class ChipImageLink {
 public:
  virtual ~ChipImageLink() = default;

  virtual bool ImageOpen() = 0;
  virtual std::uint64_t WorkingLength() = 0;
  // Up to `length` bytes of the working copy at `offset`: the count read.
  virtual std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) = 0;
  // The file a chip read writes: the window's work file 0, or the
  // temporary file of qarm_flash's read.
  virtual std::string ChipImagePath() = 0;
  // Lets go of that file while it is the image's source, so it can be rewritten.
  virtual void ReleaseChipImage() = 0;
  // Takes the complete read: the window makes work file 0 the image ("chip
  // dates"), qarm_flash puts the file in FILE's place. 1 when that worked;
  // only a complete read gets here.
  virtual int OpenChipImage() = 0;
  virtual bool EditModeOn() = 0;
  // Edit mode off, with its check box icon and menu check.
  virtual void LeaveEditMode() = 0;
};

// Results of the empty check.
enum : int { BLANK_EMPTY = 0, BLANK_NOT_EMPTY = 1, BLANK_FAILED = -1 };

// Why the last command did not do its work.
enum class ChipFailure {
  None,
  NoProgrammer,  // link state 0
  NoChip,        // link state 1
  SizeUnknown,   // a chip whose size the user has to pick
  NoImage,
  Declined,      // the size question was answered No
  Protected,     // the status register protects what was to change
  Device,        // a transfer or the erase failed
  File,          // the chip image file could not be written or taken
  NotEmpty,
  Differences,
  Stopped,       // the host asked to stop
};

// What the last command did: for a host that reports results in its own
// words (qarm_flash) rather than through the window's texts.
struct ChipOutcome {
  ChipFailure failure = ChipFailure::None;
  std::uint64_t bytes = 0;        // moved by the last transfer step, or compared
  std::int64_t differences = 0;   // counted by the verify
  std::uint64_t firstUsed = 0;    // the empty check: the block that is not empty
  DeviceFailure device;           // the library's reason for a failed call
  bool ok() const { return failure == ChipFailure::None; }
};

class ChipCommands {
 public:
  ChipCommands(ChipLink& link, ChipHost& host, ChipImageLink& image);
  ChipCommands(const ChipCommands&) = delete;
  ChipCommands& operator=(const ChipCommands&) = delete;

  // `connect`: the command runs on its own and connects (and closes) itself;
  // clear inside Auto, which holds the connection.
  bool EraseChip(bool connect);
  int BlankCheck();
  bool ReadChip();
  bool BurnChip(bool connect);
  bool VerifyChip(bool connect);
  bool AutoProgram();

  const ChipOutcome& Outcome() const { return m_outcome; }

 private:
  using Block = std::array<std::uint8_t, kTransferBlockSize>;

  // Link state 1 or 0 of a command that connected itself.
  void ReportConnectFailure(int state, bool close);
  void ReportNoImage(const char* boxText, bool beep);
  // After a connect to a chip: false (and said) when its size is unknown.
  bool SizeKnownOrReported(bool close);
  void ReportProtected();
  // Records the first reason the command failed; false.
  bool Fail(ChipFailure failure);
  bool Fail(int linkState);

  // One device transfer: the bytes it moved, or nothing when the call
  // failed, moved no byte (the loop would not advance) or claimed more than
  // it was given. Shutdown ends a transfer loop the same way.
  std::optional<std::size_t> ReadBlock(std::uint64_t address, std::uint8_t* buffer, std::size_t count);
  std::optional<std::size_t> ProgramBlock(std::uint64_t address, const std::uint8_t* data, std::size_t count);

  bool ReadIntoChipImage(std::uint32_t chipSize, platform::File& chipImage);
  // The size question of an image longer than the chip; true to go on.
  bool OverflowAccepted(std::uint64_t length, std::uint32_t chipSize);
  bool BurnImage(bool connect, std::uint64_t length, std::uint32_t chipSize);
  std::optional<std::size_t> OfferBlock(std::uint64_t address, std::uint64_t total);
  bool ReportBurnFailure(std::uint64_t done);
  // Differences counted, or -1 when a read failed.
  std::int64_t CompareWithChip(std::uint64_t total, std::uint64_t length);
  bool ReportVerifyResult(bool connect, std::int64_t errors, bool overflow);

  ChipLink& m_link;
  ChipHost& m_host;
  ChipImageLink& m_image;
  Block m_fileBlock{};  // the verify's second buffer: the image's bytes
  ChipOutcome m_outcome;
};

// Progress of a transfer: bytes done × 100 ÷ reference, an integer quotient.
int TransferPercent(std::uint64_t done, std::uint64_t reference);

// The text of the window's progress bar before the percentage: "burned"
// for "burned42%"; empty for the erase, which shows none.
const char* ProgressLabel(ChipStep step);

// The text of the box that shows one difference found by the verify.
std::string DifferenceMessage(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte);

// The verify's summary of `errors` differences (before "..." or "!    ").
std::string VerifySummary(std::int64_t errors, bool overflow);

}  // namespace brevix::app
