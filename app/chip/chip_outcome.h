// What the chip commands tell their host: which command and step ran, and
// what came of it, as a failure kind with its facts. The engine words
// nothing: the window and qarm_flash each say it in their own words (and a
// translation plugs in there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/chip/chip_identity.h"
#include "app/chip/chip_region.h"
#include "app/chip/device_api.h"

namespace brevix::app {

// Write brings the chip to the image touching only what differs: it
// compares first, then erases and programs only where the chip does not
// hold the image yet, and verifies what it wrote.
enum class ChipCommand { Erase, EmptyCheck, Read, Burn, Verify, Auto, Write };

// The steps of the commands. Auto runs Erase, Burn and Verify in one
// connection, Write runs Compare, Write (erase and program, block by
// block) and Verify; every other command is its own one step.
enum class ChipStep { Erase, EmptyCheck, Read, Burn, Verify, Compare, Write };
inline constexpr int kChipStepCount = 7;

// Why a command (or its step) did not do its work: one vocabulary from
// the device library's reasons up to both hosts.
enum class ChipFailure {
  None,
  // The command ends before its first step:
  NoProgrammer,  // no programmer answers
  NoChip,        // the programmer answers, the chip set-up failed
  SizeUnknown,   // a chip whose size the user has to pick
  BeyondReach,   // a pick past 16 MiB for a chip addressed with 3 bytes
  NoImage,       // burn, verify and Auto need an open image
  Declined,      // the size question was answered No
  OutsideChip,   // `region` reaches past the chip's end
  ImageShort,    // the image does not hold all of `region`'s bytes
  Overlap,       // `region` overlaps one before it
  Unaligned,     // an erase of `region`, which does not start and end on the chip's erase blocks (`eraseUnit`)
  NoRangeErase,  // the chip (or the library) erases only as a whole, and the command needs part of it erased
  // A step ends early:
  Protected,     // the status register protects what was to change
  Device,        // a transfer or the erase failed: `device` says why
  File,          // the image could not be read, or the chip image not written or taken
  NotEmpty,      // the empty check found a byte other than FF at `firstUsed`
  Differences,   // the verify counted `differences`
  Stopped,       // the host asked to stop (shutdown, Ctrl+C)
};

// What a Write did, and where one that did not finish left the chip.
struct WriteFigures {
  std::uint64_t compared = 0;    // bytes the compare read
  std::uint64_t differing = 0;   // of them, bytes the chip did not hold yet
  std::uint32_t erases = 0;      // erase commands; a chip erase counts one
  std::uint64_t erased = 0;      // bytes they erased
  bool chipErased = false;
  std::uint64_t programmed = 0;  // bytes programmed
  // Bytes read back and compared: by the verify, or, for pages programmed
  // without an erase, by the program call itself (the library reads back
  // every page it programs into cells it did not erase, and fails the call
  // when the chip does not hold it).
  std::uint64_t verified = 0;
  // Below this address the chip holds the image (in the regions), from it
  // on what it held before, apart from `unfinished`.
  std::uint64_t doneTo = 0;
  // A stretch that holds neither what it held before nor the image: erased,
  // or programmed in part, when the write stopped or failed there.
  std::optional<ChipSpan> unfinished;
};

struct ChipOutcome {
  ChipCommand command = ChipCommand::Erase;
  // The step that began last: the one that failed, when one did; nothing
  // while the command has not reached its first step.
  std::optional<ChipStep> step;
  ChipFailure failure = ChipFailure::None;

  // The facts.
  std::uint64_t imageLength = 0;  // burn, verify, Auto: the image's length
  // The image was shorter than the chip and its rest counted as erased (FF)
  // up to the chip's end.
  bool padded = false;
  std::uint32_t chipSize = 0;     // the size the command works against (0: unknown)
  // The step's bytes done: moved by a transfer, or compared. After a
  // failed transfer, the address at which it stopped.
  std::uint64_t bytes = 0;
  // The chip address the step had reached: where a failed transfer
  // stopped. The same as `bytes` on the whole chip; on regions it tells
  // where.
  std::uint64_t reached = 0;
  std::uint64_t firstUsed = 0;    // NotEmpty: the address of the first byte other than FF
  std::int64_t differences = 0;   // the verify's count so far
  DeviceFailure device;           // Device, Protected, NoProgrammer: the library's reason
  std::uint32_t clockKhz = 0;     // the SPI clock of the connection; 0 when the programmer does not say
  ChipIdentity identity;          // what the connect found
  bool regions = false;           // the command worked on the regions it was given, not the whole chip
  std::optional<std::size_t> region;  // OutsideChip, ImageShort, Overlap, Unaligned: which region (in the order given)
  ChipSpan regionSpan;            // Unaligned: where that region lies on the chip
  std::uint32_t eraseUnit = 0;    // Unaligned: the chip's smallest erase
  WriteFigures write;             // Write

  bool ok() const { return failure == ChipFailure::None; }
  // The image is longer than the chip: only its first `chipSize` bytes go
  // in and are compared. Commands on regions take the regions' bytes alone.
  bool Overflow() const { return !regions && imageLength > chipSize; }
  // The bytes the burn and the verify work through: the image, up to the
  // chip's end when padded.
  std::uint64_t WorkLength() const { return padded && imageLength < chipSize ? chipSize : imageLength; }
  // The step runs as its own command, not as a step of Auto.
  bool Alone() const { return command != ChipCommand::Auto; }
};

}  // namespace brevix::app
