// How a test (or the run script) sets up the simulated programmers:
//
//   OSTRAVE_SIM_PLUG    path of a file; the programmers are attached while
//                       the file exists. Unset or empty: always attached.
//   OSTRAVE_SIM_CHIP    path of a chip's content file; its length is the
//                       chip size (64 KiB .. 128 MiB). Several paths
//                       separated by ':' make one programmer per path.
//                       Unset, empty or no such file: no chip.
//   OSTRAVE_SIM_JEDEC   the JEDEC id of the part (hex, e.g. EF4018) from the
//                       chip table; unset: the Winbond part of the file's
//                       size. An id the table lacks makes a generic part.
//                       Several ids separated by ':' go with the chips in
//                       order; one id goes with all.
//   OSTRAVE_SIM_STATUS  status registers of a chip put into the socket
//                       (decimal or 0x hex), SR1 first, more registers
//                       after ',' (e.g. "0x1C" protects a W25X whole,
//                       "0,0x40" sets CMP of a W25Q). Unset: the part's
//                       power-on value.
//   OSTRAVE_SIM_SFDP    "off": the parts do not answer SFDP.
//   OSTRAVE_SIM_FAULTS  fault rules (see fault_plan.h), read at each Open;
//                       "the N-th call" counts the calls made through that
//                       handle with sound arguments while attached.
//
// The plug, the status, the ids and the faults apply to every programmer.
// All are read on every call, so a test may change them between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/chips/protection.h"
#include "devices/sim/model_timing.h"

namespace brevix::sim {

// What one socket holds.
struct SocketSettings {
  std::string chipPath;
  std::optional<std::uint32_t> jedecId;
  std::optional<std::uint32_t> status;
  bool sfdp = true;
  // The busy times of a chip on a timed programmer (the CH341A simulator).
  ChipTimes times = ChipTimes::Typical;
  // Erases take their time but leave the cells (tests of a worn chip).
  bool failingErase = false;
  // Page programs take their time but leave the cells.
  bool failingProgram = false;
  // Cells locked where the status registers do not show it.
  chips::ByteRange hiddenLock;
};

struct SimSettings {
  bool plugged = true;  // false: the plug file is missing
  std::vector<std::string> chipPaths;
  std::vector<std::uint32_t> jedecIds;
  std::optional<std::uint32_t> chipStatus;
  bool sfdp = true;
  std::string faults;
  ChipTimes times = ChipTimes::Typical;
  bool failingErase = false;
  bool failingProgram = false;
  chips::ByteRange hiddenLock;

  // Programmers attached while plugged: one per chip path, at least one.
  std::size_t programmers() const { return chipPaths.empty() ? 1 : chipPaths.size(); }
  SocketSettings socket(std::size_t index) const;
};

// Reads the environment now; a bad text is reported on stderr (once per
// text) and counts as unset.
SimSettings simSettingsFromEnvironment();

// The settings of the socket of a simulated USB programmer (the CH341A's,
// the CH347's): those above, with the chips of `chipVariable` (one
// programmer a path) and the busy times of `timesVariable` ("typical" or
// "maximum"); the simulated programmer's faults do not apply. `device`
// names the programmer in the line about a bad text.
SimSettings usbSimSocketSettings(const char* device, const char* chipVariable, const char* timesVariable);

// The timing profile `profileVariable` asks for: "calibrated" (also when
// unset) or "ideal" (model_timing.h); another text is said on stderr and
// counts as calibrated.
SimProfile usbSimProfile(const char* device, const char* profileVariable);

// Says on stderr, once for each text, that `name`'s `text` is not `meant`.
void reportBadSimSetting(const char* device, const char* name, const std::string& text, const char* meant);

// The variable's text; "" when it is unset.
std::string environmentText(const char* name);

// The parts of a ':' list; empty entries are kept.
std::vector<std::string> splitList(const std::string& text);

}  // namespace brevix::sim
