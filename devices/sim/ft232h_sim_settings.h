// How a test (or the run script) puts a simulated FTDI MPSSE adapter in
// place of real hardware for the ft232h back end (and for auto):
//
//   OSTRAVE_FT232H_SIM_CHIP    set and not empty: the back end talks to
//                              simulated adapters instead of libusb, and this
//                              is the path of the content file of the chip
//                              on the SPI pins (no such file: nothing there);
//                              several paths separated by ':' attach one
//                              adapter each.
//   OSTRAVE_FT232H_SIM_MODEL   "232h" (default): each answers as an FT232H
//                              (0403:6014); "2232h": an FT2232H (0403:6010);
//                              "4232h": an FT4232H (0403:6011).
//   OSTRAVE_FT232H_SIM_CHANNEL "A" (default) or "B" (an FT2232H or FT4232H):
//                              the channel whose pins reach the chip; the
//                              other channel is not wired.
//   OSTRAVE_FT232H_SIM_PLUG    path of a file; the simulated adapters are
//                              attached while it exists. Unset or empty:
//                              OSTRAVE_SIM_PLUG decides, as for the others.
//   OSTRAVE_FT232H_SIM_TIMES   "typical" (default) or "maximum": the chip's
//                              datasheet busy times on the modelled clock.
//   OSTRAVE_FT232H_SIM_PROFILE "calibrated" (default) or "ideal": the timing
//                              row of the modelled device and host
//                              (model_timing.h), taken at plug-in.
//   OSTRAVE_FT232H_SIM_REPORT  path of a file to which each XB90T4Close
//                              appends the modelled cost of that connection
//                              (devices/sim/model_report.h).
//
// The part and its status registers come from OSTRAVE_SIM_JEDEC,
// OSTRAVE_SIM_STATUS and OSTRAVE_SIM_SFDP (sim_settings.h); OSTRAVE_SIM_FAULTS
// does not apply. All are read at every USB call.
#pragma once

#include <cstdint>
#include <string>

#include "devices/sim/sim_settings.h"
#include "devices/usb/ft232h_protocol.h"

namespace brevix::sim {

enum class Ft232hModel { Ft232h, Ft2232h, Ft4232h };

struct Ft232hSimSettings {
  SimSettings socket;  // plug, chip paths, part, status
  Ft232hModel model = Ft232hModel::Ft232h;
  bool channelB = false;  // the chip on channel B
  SimProfile profile = SimProfile::Calibrated;
};

std::uint16_t productIdOf(Ft232hModel model);
// The channel whose pins reach the chip.
const usb::ft232h::Channel& wiredChannel(const Ft232hSimSettings& settings);

// True while OSTRAVE_FT232H_SIM_CHIP asks for the simulated adapters.
bool ft232hSimRequested();

// The report file, empty when none is asked for.
std::string ft232hSimReportPath();

// Reads the environment now; a bad text is reported on stderr (once per
// text) and counts as unset.
Ft232hSimSettings ft232hSimSettingsFromEnvironment();

}  // namespace brevix::sim
