// qarm_flash: the programmer from the command line, on the engine of the
// window program (app/chip): the same device binding, the same chip
// commands, one thread and one connection a programmer with --all.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/chip/chip_link.h"
#include "app/chip/install_layout.h"
#include "app/chip/programmer_lock.h"
#include "cli/console.h"
#include "cli/image_files.h"
#include "cli/job.h"
#include "cli/options.h"
#include "devices/ostrave/ostrave.h"
#include "platform/dynlib.h"
#include "platform/named_mutex.h"

namespace brevix::cli {
namespace {

int Refuse(int code, const std::string& line) {
  std::fprintf(stderr, "qarm_flash: %s\n", line.c_str());
  return code;
}

// FILE is looked at before the programmer is: a wrong name costs nothing.
std::string FileProblem(const Options& options) {
  std::string why;
  if (options.command == Command::Read) {
    if (options.all) return "read takes one programmer: give --device N for each chip to read";
    ReadTarget::Prepare(options.file, NewFileMode(), why);
  } else if (TakesFile(options.command)) {
    ImageFile::Open(options.file, why);
  }
  return why;
}

std::vector<int> Programmers(const Options& options, const app::ChipLink& binding) {
  if (!options.all) return {options.device};
  std::vector<int> devices;
  const int count = binding.Functions().Enum();
  for (int i = 0; i < count; ++i) devices.push_back(i);
  return devices;
}

std::vector<JobResult> RunAll(const Options& options, const app::ChipLink& binding, const std::vector<int>& devices) {
  const bool several = devices.size() > 1;
  Console console(static_cast<int>(devices.size()), !options.quiet && ::isatty(STDERR_FILENO) != 0);
  std::vector<JobSetting> settings(devices.size());
  const mode_t mode = NewFileMode();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    settings[i].device = devices[i];
    settings[i].progressLine = static_cast<int>(i);
    settings[i].progressPrefix = several ? "programmer " + std::to_string(devices[i]) + "  " : "";
    settings[i].newFileMode = mode;
  }
  std::vector<JobResult> results(devices.size());
  if (!several) {
    results[0] = RunJob(options, binding, settings[0], console);
  } else {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      threads.emplace_back([&, i] { results[i] = RunJob(options, binding, settings[i], console); });
    }
    for (std::thread& thread : threads) thread.join();
  }
  console.Finish();
  return results;
}

int Report(const Options& options, const std::vector<JobResult>& results) {
  const bool several = options.all;
  int code = EXIT_DONE;
  for (const JobResult& result : results) {
    const std::string prefix = several ? "programmer " + std::to_string(result.device) + ": " : "";
    if (options.json) {
      std::printf("%s\n", result.json.c_str());
    } else {
      for (const std::string& line : result.lines) std::printf("%s%s\n", prefix.c_str(), line.c_str());
    }
    if (!result.error.empty()) std::fprintf(stderr, "qarm_flash: %s%s\n", prefix.c_str(), result.error.c_str());
    code = std::max(code, result.exitCode);
  }
  std::fflush(stdout);
  return code;
}

int Run(const Options& options) {
  if (const std::string problem = FileProblem(options); !problem.empty()) return Refuse(EXIT_USAGE, problem);
  if (!options.backend.empty()) {
    ::setenv("OSTRAVE_BACKEND", options.backend.c_str(), 1);
  } else {
    app::PreferAttachedHardware(platform::programFolder());
  }

  const platform::NamedMutex lock = platform::NamedMutex::create(app::kProgrammerLockName);
  if (lock.status() == platform::NamedMutexStatus::alreadyExists) {
    return Refuse(EXIT_NO_PROGRAMMER,
                  "the programmer is in use: qarm_brevix (or another qarm_flash) holds it; close that and try again");
  }
  const platform::LibraryHandle library = platform::loadLibrary(OSTRAVE_LIBRARY_NAME);
  if (library == nullptr) {
    return Refuse(EXIT_NO_PROGRAMMER, std::string(OSTRAVE_LIBRARY_NAME) + " cannot be loaded (" +
                                          platform::lastLibraryError() + "): reinstall qarm_brevix");
  }
  int code = EXIT_DONE;
  {
    app::ChipLink binding(0, 0);
    const std::vector<std::string> missing =
        binding.Bind([library](const char* name) { return platform::findSymbol(library, name); });
    const std::vector<int> devices = missing.empty() ? Programmers(options, binding) : std::vector<int>{};
    if (!missing.empty()) {
      code = Refuse(EXIT_NO_PROGRAMMER, std::string(OSTRAVE_LIBRARY_NAME) + " lacks " + missing.front() +
                                            ": reinstall qarm_brevix");
    } else if (devices.empty()) {
      code = Refuse(EXIT_NO_PROGRAMMER, "no programmer is attached: plug one in and try again");
    } else {
      Console::CatchInterrupt();
      code = Report(options, RunAll(options, binding, devices));
    }
  }
  platform::freeLibrary(library);
  return code;
}

}  // namespace
}  // namespace brevix::cli

int main(int argc, char** argv) {
  using namespace brevix::cli;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParseResult parsed = ParseOptions(arguments);
  if (std::holds_alternative<HelpWanted>(parsed)) {
    std::fputs(UsageText().c_str(), stdout);
    return EXIT_DONE;
  }
  if (const UsageError* error = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "qarm_flash: %s\n", error->message.c_str());
    return EXIT_USAGE;
  }
  return Run(std::get<Options>(parsed));
}
