// One command on one programmer: its own connection, the shared chip
// commands of the window, and what came of it in words and as JSON.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "app/chip/chip_link.h"
#include "cli/console.h"
#include "cli/image_files.h"
#include "cli/options.h"
#include "cli/regions.h"

namespace brevix::cli {

// Exit statuses; a signal that stopped the run gives 128 + its number.
enum : int { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_NO_PROGRAMMER = 3 };

struct JobResult {
  int device = 0;
  int exitCode = EXIT_DONE;
  std::vector<std::string> lines;  // for stdout (stderr when stdout carries the chip's bytes)
  std::string error;               // the one line for stderr; "" when done
  std::string json;                // the object for --json
};

struct JobSetting {
  int device = 0;
  int progressLine = 0;
  std::string progressPrefix;  // "programmer 1  " with several
  mode_t newFileMode = 0644;   // a read's new FILE
  // FILE to burn or verify, opened once for every programmer; null: the
  // job opens it itself.
  const ImageSource* image = nullptr;
  RegionChoice regions;        // the layout's regions the command works on, if any
};

// Runs `options.command` over a link bound like `binding`.
JobResult RunJob(const Options& options, const app::ChipLink& binding, const JobSetting& setting, Console& console);

// The JSON object of a run that ends before any programmer does its work
// (wrong usage, FILE, the device library, no programmer, --version).
std::string RunJson(const Options* options, bool ok, int exitCode, const std::string& error);

}  // namespace brevix::cli
