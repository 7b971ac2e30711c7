// The simulator's report of one connection, a line a caller can read:
//
//   modelled_seconds=S usb_transfers=N spi_bytes=B busy_seconds=T
//
// S is the modelled time the connection took, N its USB transfers, B the
// SPI bytes clocked and T the chip's busy times started in it.
#pragma once

#include <optional>
#include <string>

#include "devices/sim/model_clock.h"

namespace brevix::sim {

std::string reportLine(const ModelFigures& figures);
std::optional<ModelFigures> parseReportLine(const std::string& line);

// Appends the line to the file at `path` in one write, so that lines of
// several programs do not mix; false with the reason in `error`. A FIFO
// without a reader, a directory or a device that would block is refused.
bool appendReport(const std::string& path, const ModelFigures& figures, std::string* error);

}  // namespace brevix::sim
