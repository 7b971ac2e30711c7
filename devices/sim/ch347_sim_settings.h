// How a test (or the run script) puts a simulated CH347 in place of real
// hardware for the ch347 back end (and for auto):
//
//   OSTRAVE_CH347_SIM_CHIP   set and not empty: the back end talks to
//                            simulated CH347s instead of libusb, and this is
//                            the path of the content file of the chip in the
//                            socket (no such file: an empty socket); several
//                            paths separated by ':' attach one CH347 each.
//   OSTRAVE_CH347_SIM_MODEL  "t" (default): each answers as a CH347T in mode 1
//                            (1a86:55db, SPI on interface 2); "f": as a
//                            CH347F (1a86:55de, SPI on interface 4).
//   OSTRAVE_CH347_SIM_PLUG   path of a file; the simulated CH347s are
//                            attached while it exists. Unset or empty:
//                            OSTRAVE_SIM_PLUG decides, as for the others.
//   OSTRAVE_CH347_SIM_TIMES  "typical" (default) or "maximum": the chip's
//                            datasheet busy times on the modelled clock.
//   OSTRAVE_CH347_SIM_PROFILE "calibrated" (default) or "ideal": the
//                            timing row of the modelled device and host
//                            (model_timing.h), taken when a board is
//                            plugged in.
//   OSTRAVE_CH347_SIM_REPORT path of a file to which each XB90T4Close
//                            appends the modelled cost of that connection
//                            (devices/sim/model_report.h).
//
// The part and its status registers come from OSTRAVE_SIM_JEDEC,
// OSTRAVE_SIM_STATUS and OSTRAVE_SIM_SFDP (sim_settings.h); OSTRAVE_SIM_FAULTS
// does not apply. All are read at every USB call.
#pragma once

#include <cstdint>
#include <string>

#include "devices/sim/sim_settings.h"

namespace brevix::sim {

enum class Ch347Model { T, F };

struct Ch347SimSettings {
  SimSettings socket;  // plug, chip paths, part, status
  Ch347Model model = Ch347Model::T;
  SimProfile profile = SimProfile::Calibrated;
};

std::uint16_t productIdOf(Ch347Model model);
int spiInterfaceOf(Ch347Model model);

// True while OSTRAVE_CH347_SIM_CHIP asks for the simulated CH347.
bool ch347SimRequested();

// The report file, empty when none is asked for.
std::string ch347SimReportPath();

// Reads the environment now; a bad text is reported on stderr (once per
// text) and counts as unset.
Ch347SimSettings ch347SimSettingsFromEnvironment();

}  // namespace brevix::sim
