// The report of one connection to a simulated USB programmer: at each
// Close, the modelled cost of that connection is appended to the report
// file its setting names (OSTRAVE_CH341A_SIM_REPORT,
// OSTRAVE_CH347_SIM_REPORT), in model_report.h's line.
#pragma once

#include <string>

#include "devices/sim/model_clock.h"

namespace brevix::sim {

// Appends `cost` to the file at `path`; nothing when `path` is empty. A
// file that cannot take it is said once for each reason on stderr, as a
// line of the back end `tag` ("ch341a").
void reportConnection(const char* tag, const std::string& path, const ModelFigures& cost);

}  // namespace brevix::sim
