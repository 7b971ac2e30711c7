// What qarm_flash says when a command did not do its work: one line in
// English that says what to do, and the exit status that goes with it.
#pragma once

#include <string>

#include "app/chip/chip_ops.h"
#include "cli/console_host.h"
#include "cli/options.h"

namespace brevix::cli {

struct FailureContext {
  const Options& options;
  const app::ChipOutcome& outcome;
  const ConsoleHost& host;
  app::ChipLink& link;
  std::uint64_t imageLength = 0;
};

std::string FailureLine(const FailureContext& context);
int FailureExitCode(const Options& options, app::ChipFailure failure);

// The lines of a connect that found no programmer or no chip.
std::string NoProgrammerLine(int device);
std::string NoChipLine();

// "000123h"; eight digits past 16 MiB.
std::string AddressText(std::uint64_t address);

}  // namespace brevix::cli
