// The words and figures of the progress line: the step, how far it is,
// how fast it goes and how long it will take.
#pragma once

#include <cstdint>
#include <string>

#include "app/chip/chip_outcome.h"
#include "app/chip/transfer_figures.h"

namespace brevix::cli {

// "erase", "blank check", "read", "burn", "verify", "compare", "write".
const char* StepName(app::ChipStep step);

// "burn    42%  1.3 MiB/s  0:12 left"; a step without a reference (the
// erase, which is one call) shows the time it has taken so far.
std::string ProgressText(app::ChipStep step, std::uint64_t done, std::uint64_t reference, double elapsedSeconds);

// "16 MiB", "1.5 MiB", "300 KiB", "100 bytes".
std::string SizeText(std::uint64_t bytes);

}  // namespace brevix::cli
