// What qarm_flash says when a command did not do its work, built from the
// command's outcome: one line in English that says what to do, and the
// exit status that goes with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/chip/chip_outcome.h"
#include "cli/options.h"

namespace brevix::cli {

// `regions`: how each region given to the command is said, in its order.
std::string FailureLine(const Options& options, const app::ChipOutcome& outcome,
                        const std::vector<std::string>& regions = {});
int FailureExitCode(const Options& options, app::ChipFailure failure);
// 128 + the signal that stopped the run (130 for Ctrl+C), as a shell says it.
int StopExitCode();

// The lines of a connect that found no programmer or no chip. `why`: the
// library's reason that no programmer could be opened.
std::string NoProgrammerLine(int device, const app::DeviceFailure& why = {});
std::string NoChipLine();
// The line for a programmer that the library found but could not open (no
// permission, in use, the wrong mode, ...); "" for one that is simply not
// attached, or when the library gave no reason.
std::string OpenFailureLine(const app::DeviceFailure& why);

// "000123h"; eight digits past 16 MiB.
std::string AddressText(std::uint64_t address);

}  // namespace brevix::cli
