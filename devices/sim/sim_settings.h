// How a test (or the run script) sets up the simulated programmer:
//
//   OSTRAVE_SIM_PLUG    path of a file; the programmer is attached while the
//                       file exists. Unset or empty: always attached.
//   OSTRAVE_SIM_CHIP    path of the chip's content file; its length is the
//                       chip size. Unset, empty or no such file: no chip.
//   OSTRAVE_SIM_STATUS  status register of a chip put into the socket
//                       (decimal or 0x hex), e.g. 0x1C protects the whole
//                       chip. Unset: 0.
//   OSTRAVE_SIM_FAULTS  fault rules (see fault_plan.h), read at each Open;
//                       "the N-th call" counts the calls made through that
//                       handle with sound arguments while attached.
//
// All are read on every call, so a test may change them between calls.
#pragma once

#include <cstdint>
#include <string>

namespace brevix::sim {

struct SimSettings {
  bool plugged = true;  // false: the plug file is missing
  std::string chipPath;
  std::uint8_t chipStatus = 0;
  std::string faults;
};

// Reads the environment now; a bad status text is reported on stderr
// (once per text) and counts as 0.
SimSettings simSettingsFromEnvironment();

}  // namespace brevix::sim
