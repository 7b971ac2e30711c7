// qarm_flash: the programmer from the command line, on the engine of the
// window program (app/chip): the same device binding, the same chip
// commands, one thread and one connection a programmer with --all.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/chip/chip_link.h"
#include "app/chip/install_layout.h"
#include "app/chip/programmer_lock.h"
#include "brevix_version.h"
#include "cli/chip_list.h"
#include "cli/console.h"
#include "cli/image_files.h"
#include "cli/job.h"
#include "cli/job_words.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/regions.h"
#include "devices/ostrave/ostrave.h"
#include "platform/dynlib.h"
#include "platform/named_mutex.h"

namespace brevix::cli {
namespace {

constexpr auto kLockRetry = std::chrono::milliseconds(200);

// A run that ends before any programmer works: its one line on stderr,
// and with --json its one object on stdout.
int Refuse(const Options* options, bool json, int code, const std::string& line) {
  std::fprintf(stderr, "qarm_flash: %s\n", line.c_str());
  if (json) std::printf("%s\n", RunJson(options, false, code, line).c_str());
  std::fflush(stdout);
  return code;
}

std::string DefaultBackendText(const app::BackendChoice& choice) {
  switch (choice.source) {
    case app::BackendSource::Environment: return choice.backend + ", from OSTRAVE_BACKEND";
    case app::BackendSource::BuildFolder: return "sim, this is a build folder";
    case app::BackendSource::Installed: break;
  }
  return choice.backend;
}

int ShowVersion(const Options& options) {
  if (options.json) {
    JsonLine json;
    json.Null("device").Text("command", std::string("version")).Bool("ok", true).Number("exit", 0);
    json.Text("version", std::string(kVersion));
    std::printf("%s\n", json.str().c_str());
  } else {
    std::printf("qarm_flash %s (qarm_brevix)\n", kVersion);
  }
  return EXIT_DONE;
}

int ListChips(const Options& options) {
  for (const std::string& line : options.json ? ChipListJson() : ChipListLines()) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return EXIT_DONE;
}

std::vector<int> Programmers(const Options& options, const app::ChipLink& binding) {
  if (!options.all) return {options.device};
  std::vector<int> devices;
  const int count = binding.Functions().Enum();
  for (int i = 0; i < count; ++i) devices.push_back(i);
  return devices;
}

std::vector<JobResult> RunAll(const Options& options, const RegionChoice& regions, const app::ChipLink& binding,
                              const std::vector<int>& devices, const ImageSource* image) {
  const bool several = devices.size() > 1;
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  Console console(static_cast<int>(devices.size()), !options.quiet && (terminal || options.progress), !terminal);
  std::vector<JobSetting> settings(devices.size());
  const mode_t mode = NewFileMode();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    settings[i].device = devices[i];
    settings[i].progressLine = static_cast<int>(i);
    settings[i].progressPrefix = several ? "programmer " + std::to_string(devices[i]) + "  " : "";
    settings[i].newFileMode = mode;
    settings[i].image = image;
    settings[i].regions = regions;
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

// The chip's bytes on stdout leave the words to stderr.
int Report(const Options& options, const std::vector<JobResult>& results) {
  const bool several = options.all;
  FILE* words = options.command == Command::Read && options.UsesStandardStream() ? stderr : stdout;
  int code = EXIT_DONE;
  for (const JobResult& result : results) {
    const std::string prefix = several ? "programmer " + std::to_string(result.device) + ": " : "";
    if (options.json) {
      std::printf("%s\n", result.json.c_str());
    } else {
      for (const std::string& line : result.lines) std::fprintf(words, "%s%s\n", prefix.c_str(), line.c_str());
    }
    // The lines first, also into a pipe that joins both streams.
    std::fflush(stdout);
    if (!result.error.empty()) std::fprintf(stderr, "qarm_flash: %s%s\n", prefix.c_str(), result.error.c_str());
    code = std::max(code, result.exitCode);
  }
  std::fflush(stdout);
  return code;
}

// FILE and the regions are looked at before the programmer is: a wrong
// name costs nothing, and the standard input is all in before the chip is
// touched.
std::string FileProblem(const Options& options, std::unique_ptr<ImageSource>& image, RegionChoice& regions) {
  std::string why;
  if (options.command == Command::Read) {
    if (options.all) return "read takes one programmer: give --device N for each chip to read";
    ReadTarget::Prepare(options.file, NewFileMode(), why);
  } else if (TakesFile(options.command)) {
    image = ImageSource::Open(options.file, why);
  }
  if (!why.empty()) return why;
  auto chosen = ChooseRegions(options, image ? std::optional<std::uint64_t>(image->Length()) : std::nullopt);
  if (const std::string* problem = std::get_if<std::string>(&chosen)) return *problem;
  regions = std::get<RegionChoice>(chosen);
  return "";
}

// The programmer lock, waited for up to --wait.
platform::NamedMutex TakeProgrammer(const Options& options) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(options.waitSeconds.value_or(0)));
  for (;;) {
    platform::NamedMutex lock = platform::NamedMutex::create(app::kProgrammerLockName);
    if (lock.status() != platform::NamedMutexStatus::alreadyExists) return lock;
    if (Console::StopRequested() || std::chrono::steady_clock::now() + kLockRetry > deadline) return lock;
    std::this_thread::sleep_for(kLockRetry);
  }
}

int Run(const Options& options) {
  Console::CatchInterrupt();
  for (const std::string& warning : options.warnings) std::fprintf(stderr, "qarm_flash: warning: %s\n", warning.c_str());
  std::unique_ptr<ImageSource> image;
  RegionChoice regions;
  if (const std::string problem = FileProblem(options, image, regions); !problem.empty()) {
    return Refuse(&options, options.json, Console::StopRequested() ? StopExitCode() : EXIT_USAGE, problem);
  }
  const app::BackendChoice choice = app::DefaultBackend(platform::programFolder());
  if (options.verbose > 0) std::fprintf(stderr, "qarm_flash: %s\n", BackendLine(choice, options.backend).c_str());
  if (!options.backend.empty()) {
    ::setenv("OSTRAVE_BACKEND", options.backend.c_str(), 1);
  } else {
    app::PreferAttachedHardware(platform::programFolder());
  }

  const platform::NamedMutex lock = TakeProgrammer(options);
  if (lock.status() == platform::NamedMutexStatus::alreadyExists) {
    if (Console::StopRequested()) return Refuse(&options, options.json, StopExitCode(), "stopped: nothing was changed");
    std::string waited;
    if (options.waitSeconds) {
      char text[48];
      std::snprintf(text, sizeof text, " (waited %g s)", *options.waitSeconds);
      waited = text;
    }
    return Refuse(&options, options.json, EXIT_NO_PROGRAMMER,
                  "the programmer is in use: qarm_brevix (or another qarm_flash) holds it" + waited +
                      "; close that and try again, or give --wait SECONDS");
  }
  const platform::LibraryHandle library = platform::loadLibrary(OSTRAVE_LIBRARY_NAME);
  if (library == nullptr) {
    return Refuse(&options, options.json, EXIT_NO_PROGRAMMER,
                  std::string(OSTRAVE_LIBRARY_NAME) + " cannot be loaded (" + platform::lastLibraryError() +
                      "): reinstall qarm_brevix");
  }
  int code = EXIT_DONE;
  {
    app::ChipLink binding(0, 0);
    const std::vector<std::string> missing =
        binding.Bind([library](const char* name) { return platform::findSymbol(library, name); });
    const std::vector<int> devices = missing.empty() ? Programmers(options, binding) : std::vector<int>{};
    if (!missing.empty()) {
      code = Refuse(&options, options.json, EXIT_NO_PROGRAMMER,
                    std::string(OSTRAVE_LIBRARY_NAME) + " lacks " + missing.front() + ": reinstall qarm_brevix");
    } else if (!options.chip.empty() && binding.Extras().ForceChip == nullptr) {
      code = Refuse(&options, options.json, EXIT_USAGE,
                    "this " + std::string(OSTRAVE_LIBRARY_NAME) + " cannot take a chip named with --chip: update it");
    } else if (devices.empty()) {
      const std::string why = OpenFailureLine(app::FetchOpenFailure(binding.Extras()));
      code = Refuse(&options, options.json, EXIT_NO_PROGRAMMER,
                    why.empty() ? "no programmer is attached: plug one in and try again" : why);
    } else {
      code = Report(options, RunAll(options, regions, binding, devices, image.get()));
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
    const brevix::app::BackendChoice choice = brevix::app::DefaultBackend(brevix::platform::programFolder());
    std::fputs(UsageText(DefaultBackendText(choice)).c_str(), stdout);
    return EXIT_DONE;
  }
  if (const UsageError* error = std::get_if<UsageError>(&parsed)) {
    return Refuse(nullptr, error->json, EXIT_USAGE, error->message);
  }
  const Options& options = std::get<Options>(parsed);
  if (options.command == Command::Version) return ShowVersion(options);
  if (options.command == Command::ListChips) return ListChips(options);
  return Run(options);
}
