// Our own read and write of a whole chip, as the program runs them (the
// connect calls, then Program and Read in 8192-byte blocks at rising
// addresses), through the CH341A or CH347 back end over its timed
// simulator on a profile's row. The write is of a random image on a chip
// this handle has just erased (the erase is not counted: the chip's
// time); the read, in a connection of its own, checks the image.
#pragma once

#include <cstdint>
#include <string>

#include "devices/sim/model_timing.h"

namespace brevix::bench {

struct OurJob {
  sim::Nanos read = 0;
  sim::Nanos write = 0;
  bool ok = false;  // every call succeeded and the chip read back the image
};

// `folder` holds the chip file while the job runs.
OurJob ch341aJob(sim::SimProfile profile, std::uint32_t size, const std::string& folder);
// At `khz` (the peer's 60 MHz for the calibration).
OurJob ch347Job(sim::SimProfile profile, std::uint32_t size, int khz, const std::string& folder);

}  // namespace brevix::bench
