// How a test (or the run script) puts a simulated CH341A in place of real
// hardware for the ch341a back end:
//
//   OSTRAVE_CH341A_SIM_CHIP  set and not empty: the back end talks to
//                            simulated CH341As instead of libusb, and this is
//                            the path of the content file of the chip in the
//                            socket (no such file: an empty socket); several
//                            paths separated by ':' attach one CH341A each.
//   OSTRAVE_CH341A_SIM_MODE  "spi" (default): the board answers as 1a86:5512;
//                            "serial": its jumper is on serial mode, so it
//                            answers as 1a86:5523; "mute": 1a86:5512 whose
//                            bulk IN pipe never answers (bad wiring).
//   OSTRAVE_CH341A_SIM_TIMES "typical" (default) or "maximum": the chip is
//                            busy for its datasheet's typical or maximum
//                            times (the chip table's) on the modelled clock.
//   OSTRAVE_CH341A_SIM_PROFILE "calibrated" (default) or "ideal": the
//                            timing row of the modelled device and host
//                            (model_timing.h), taken when a board is
//                            plugged in.
//   OSTRAVE_CH341A_SIM_REPORT  path of a file to which each XB90T4Close
//                            appends the modelled cost of that connection
//                            (devices/sim/model_report.h).
//
// The plug, the part and its status registers come from OSTRAVE_SIM_PLUG,
// OSTRAVE_SIM_JEDEC, OSTRAVE_SIM_STATUS and OSTRAVE_SIM_SFDP, as for the
// simulated programmer (sim_settings.h); OSTRAVE_SIM_FAULTS does not apply. All are read at every USB call.
#pragma once

#include <string>

#include "devices/sim/model_timing.h"
#include "devices/sim/sim_settings.h"

namespace brevix::sim {

enum class Ch341aSimMode { Spi, Serial, Mute };

struct Ch341aSimSettings {
  SimSettings socket;  // plug, chip paths, part, status
  Ch341aSimMode mode = Ch341aSimMode::Spi;
  SimProfile profile = SimProfile::Calibrated;
  // A timing row of a test's own in place of the profile's; it must
  // outlive the board.
  const ProgrammerTiming* timing = nullptr;
  // A clone that stalls the version request (tests only).
  bool stallsVersion = false;
};

// True while OSTRAVE_CH341A_SIM_CHIP asks for the simulated CH341A.
bool ch341aSimRequested();

// The report file, empty when none is asked for.
std::string ch341aSimReportPath();

// Reads the environment now; an unknown mode is reported on stderr (once
// per text) and counts as "spi".
Ch341aSimSettings ch341aSimSettingsFromEnvironment();

}  // namespace brevix::sim
