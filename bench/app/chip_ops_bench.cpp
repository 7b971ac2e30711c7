// Burn, verify and read of an 8 MiB image through the main window and the
// simulated programmer, in one run, against what a user would compare it
// with: a plain copy of the chip file (cp). The same transfers made straight
// through libostrave show how much of the time is the program's own.
//
// Then a 128 MiB chip: Auto with a 128 MiB image and a whole read, through
// the window (in a child process of its own) and through qarm_flash, each
// with the peak memory of the process that did it: the image and the chip
// stay on disk, so it stays flat.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/chip/chip_ops.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "app/startup/startup_products.h"
#include "bench/work_folder.h"
#include "platform/dynlib.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/scripted_prompter.h"

extern char** environ;

namespace {

using brevix::app::CProgrammerDlg;
using brevix::app::DeviceFunctions;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kChipSize = 8u << 20;
constexpr std::size_t kBlock = brevix::app::kTransferBlockSize;
constexpr int kRounds = 3;
constexpr std::uint32_t kCommandLimitMs = 600000;
#ifdef __OPTIMIZE__
constexpr const char* kBuild = "optimised build";
#else
constexpr const char* kBuild = "unoptimised build";
#endif

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Best(int rounds, const std::function<double()>& once) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) best = std::min(best, once());
  return best;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 13 + (i >> 9)) % 251);
  return bytes;
}

// cp without a shell: the paths are passed as they are.
double CopySeconds(const std::string& from, const std::string& to) {
  const std::vector<std::string> args{"cp", from, to};
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  if (::posix_spawnp(&child, "cp", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return SecondsSince(start);
}

// The transfers of the three commands, straight through the library, in
// the program's blocks: what the programmer itself costs.
class Library {
 public:
  explicit Library(const DeviceFunctions& device) : m_device(device) {}

  double Burn(const Bytes& image) {
    return Timed([&](int handle) {
      m_device.SetFlashInfo(handle, 5, static_cast<int>(kChipSize));
      m_device.SetWriteTime(handle, 500);
      for (std::uint32_t at = 0; at < kChipSize;) {
        int written = 0;
        if (m_device.Program(handle, image.data() + at, static_cast<int>(kBlock), at, &written) == 0 || written <= 0)
          return false;
        at += static_cast<std::uint32_t>(written);
      }
      return true;
    });
  }

  double Verify(const Bytes& image) {
    return Timed([&](int handle) {
      Bytes block(kBlock);
      for (std::uint32_t at = 0; at < kChipSize;) {
        int got = 0;
        if (m_device.Read(handle, block.data(), static_cast<int>(kBlock), at, &got) == 0 || got <= 0) return false;
        if (!std::equal(block.begin(), block.begin() + got, image.begin() + at)) return false;
        at += static_cast<std::uint32_t>(got);
      }
      return true;
    });
  }

  double Read(const std::string& path) {
    return Timed([&](int handle) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      Bytes block(kBlock);
      for (std::uint32_t at = 0; at < kChipSize;) {
        int got = 0;
        if (m_device.Read(handle, block.data(), static_cast<int>(kBlock), at, &got) == 0 || got <= 0) return false;
        out.write(reinterpret_cast<const char*>(block.data()), got);
        at += static_cast<std::uint32_t>(got);
      }
      return static_cast<bool>(out);
    });
  }

 private:
  double Timed(const std::function<bool(int)>& transfer) {
    const Clock::time_point start = Clock::now();
    const int handle = m_device.Open(0);
    const bool ok = handle > 0 && transfer(handle);
    if (handle != 0) m_device.Close(handle);
    return ok ? SecondsSince(start) : -1;
  }

  DeviceFunctions m_device;
};

// A command through the window: from the button to the worker's idle.
double RunCommand(CProgrammerDlg& dialog, int button, const std::string& expectedStatus) {
  const Clock::time_point start = Clock::now();
  brevix::platform::postMessage(dialog.Handle(), brevix::ui::UI_COMMAND, static_cast<brevix::platform::WPARAM>(button),
                                brevix::ui::COMMAND_FROM_CONTROL);
  while (brevix::platform::dispatchPending() > 0) {
  }
  if (!dialog.Worker().WaitIdle(kCommandLimitMs)) return -1;
  const double elapsed = SecondsSince(start);
  const std::string status = dialog.Model().text(brevix::app::IDC_STATUS);
  if (status != expectedStatus) {
    std::fprintf(stderr, "status \"%s\", expected \"%s\"\n", status.c_str(), expectedStatus.c_str());
    return -1;
  }
  return elapsed;
}

void Row(const char* what, double library, double program, double copy) {
  std::printf("%-7s %10.3f s %10.3f s %10.3f s %9.1fx %9.1fx\n", what, library, program, program - library,
              program / copy, library / copy);
}

struct Timings {
  double copy = -1;
  double libraryBurn = -1, libraryVerify = -1, libraryRead = -1;
  double burn = -1, verify = -1, read = -1;
  bool valid() const {
    return copy > 0 && libraryBurn > 0 && libraryVerify > 0 && libraryRead > 0 && burn > 0 && verify > 0 && read > 0;
  }
};

bool LoadDevice(brevix::app::StartupProducts& products) {
  products.deviceLibraryName = OSTRAVE_LIBRARY_NAME;
  products.deviceLibrary = brevix::platform::loadLibrary(OSTRAVE_LIBRARY_NAME);
  if (products.deviceLibrary == nullptr) {
    std::fprintf(stderr, "%s\n", brevix::platform::lastLibraryError().c_str());
    return false;
  }
  const brevix::platform::LibraryHandle library = products.deviceLibrary;
  products.deviceSymbols = [library](const char* name) { return brevix::platform::findSymbol(library, name); };
  return true;
}

// Everything in `dir`, which is the current directory (the program's work
// directory) and holds the chip file.
Timings Measure(const std::string& dir) {
  const std::string chip = dir + "/chip.bin";
  const Bytes image = Pattern(kChipSize);
  const Bytes erased(kChipSize, 0xFF);
  Timings t;
  if (!WriteBytes(dir + "/image.bin", image) || !WriteBytes(chip, image)) return t;
  t.copy = Best(kRounds, [&] { return CopySeconds(chip, dir + "/copy.bin"); });

  brevix::app::StartupProducts products;
  if (!LoadDevice(products)) return t;
  DeviceFunctions device;
  if (!brevix::app::BindDeviceFunctions(products.deviceSymbols, device).empty()) return t;
  Library direct(device);
  t.libraryBurn = Best(kRounds, [&] { return WriteBytes(chip, erased) ? direct.Burn(image) : -1; });
  t.libraryVerify = Best(kRounds, [&] { return direct.Verify(image); });
  t.libraryRead = Best(kRounds, [&] { return direct.Read(dir + "/direct.bin"); });

  CProgrammerDlg dialog(products);
  if (!dialog.Create() || !dialog.Worker().WaitIdle(kCommandLimitMs)) return t;
  if (dialog.OpenImage(dir + "/image.bin", true) != 1) return t;
  using brevix::app::IDC_BURN;
  using brevix::app::IDC_READ;
  using brevix::app::IDC_VERIFY;
  t.burn = Best(kRounds, [&] { return WriteBytes(chip, erased) ? RunCommand(dialog, IDC_BURN, "burn success...") : -1; });
  t.verify = Best(kRounds, [&] { return RunCommand(dialog, IDC_VERIFY, "verify success..."); });
  t.read = Best(kRounds, [&] { return RunCommand(dialog, IDC_READ, "read success！"); });
  if (ReadBytes(dir + "/z_orn0.dll") != image) t.read = -1;
  return t;
}

// ---- 128 MiB --------------------------------------------------------------

constexpr std::uint64_t kLargeChip = 128u << 20;

struct LargeTimings {
  double open = -1, autoRun = -1, read = -1;
};

// Writes `size` bytes of a pattern in blocks: the bench itself stays small.
bool WriteLarge(const std::string& path, std::uint64_t size, bool erased) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Bytes block(1u << 20);
  for (std::uint64_t at = 0; at < size; at += block.size()) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = erased ? 0xFF : static_cast<std::uint8_t>(((at + i) * 13 + ((at + i) >> 9)) % 251);
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  return static_cast<bool>(out);
}

// In a child: the window opens the image, runs Auto and reads the chip.
LargeTimings LargeThroughTheWindow(const std::string& dir) {
  LargeTimings t;
  brevix::ui::ScriptedPrompter prompter;
  brevix::ui::PrompterScope scope(prompter);
  brevix::app::StartupProducts products;
  if (!LoadDevice(products)) return t;
  CProgrammerDlg dialog(products);
  if (!dialog.Create() || !dialog.Worker().WaitIdle(kCommandLimitMs)) return t;
  const Clock::time_point start = Clock::now();
  if (dialog.OpenImage(dir + "/image128.bin", true) != 1) return t;
  t.open = SecondsSince(start);
  t.autoRun = RunCommand(dialog, brevix::app::IDC_AUTO, "auto success...");
  t.read = RunCommand(dialog, brevix::app::IDC_READ, "read success！");
  return t;
}

// Runs `run` in a child process; its timings and its peak memory in KiB.
std::pair<LargeTimings, long> InChild(const std::function<LargeTimings()>& run) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {{}, -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const LargeTimings t = run();
    const ssize_t written = ::write(pipeEnds[1], &t, sizeof t);
    ::_exit(written == static_cast<ssize_t>(sizeof t) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  LargeTimings t;
  if (child < 0 || ::read(pipeEnds[0], &t, sizeof t) != static_cast<ssize_t>(sizeof t)) t = {};
  ::close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {{}, -1};
  }
  return {t, usage.ru_maxrss};
}

// qarm_flash beside this bench; its time and its peak memory in KiB.
std::pair<double, long> Flash(const std::vector<std::string>& arguments) {
  std::vector<std::string> args{brevix::platform::programFolder() + "qarm_flash", "-q"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return {-1, -1};
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
  return {SecondsSince(start), usage.ru_maxrss};
}

// First, from a bench that holds nothing yet.
bool LargeChip(const std::string& dir) {
  const std::string image = dir + "/image128.bin";
  const std::string chip = dir + "/chip128.bin";
  if (!WriteLarge(image, kLargeChip, false) || !WriteLarge(chip, kLargeChip, true)) return false;
  ::setenv("OSTRAVE_SIM_CHIP", chip.c_str(), 1);
  const auto [window, windowPeak] = InChild([&] { return LargeThroughTheWindow(dir); });
  // Its size only: a child's peak memory starts at its parent's.
  const bool windowRead = std::filesystem::file_size(dir + "/z_orn0.dll") == kLargeChip;
  WriteLarge(chip, kLargeChip, true);
  const auto [write, writePeak] = Flash({"write", image});
  const auto [read, readPeak] = Flash({"read", dir + "/copy128.bin"});
  ::setenv("OSTRAVE_SIM_CHIP", (dir + "/chip.bin").c_str(), 1);
  std::filesystem::remove(dir + "/z_orn0.dll");
  std::filesystem::remove(dir + "/z_orn1.dll");
  if (window.autoRun < 0 || window.read < 0 || !windowRead || write < 0 || read < 0) return false;
  std::printf("128 MiB chip (W25Q01JV), simulated programmer, %s\n", kBuild);
  std::printf("window:     open %.2f s, Auto %.2f s, read %.2f s; peak memory %ld KiB\n", window.open,
              window.autoRun, window.read, windowPeak);
  std::printf("qarm_flash: write %.2f s (peak memory %ld KiB), read %.2f s (peak memory %ld KiB)\n", write,
              writePeak, read, readPeak);
  // A child's peak memory starts at its parent's when it is made.
  rusage own{};
  ::getrusage(RUSAGE_SELF, &own);
  std::printf("(a child's peak starts at the bench's own: %ld KiB)\n\n", own.ru_maxrss);
  return true;
}

}  // namespace

int main() {
  const brevix::bench::WorkFolder work("brevix-chip-bench");
  if (!work.ok() || ::chdir(work.path().c_str()) != 0) return 1;
  const std::string dir = work.path();
  const std::string runtime = dir + "/run";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("OSTRAVE_BACKEND", "sim", 1);
  ::setenv("OSTRAVE_SIM_CHIP", (dir + "/chip.bin").c_str(), 1);
  ::unsetenv("OSTRAVE_SIM_PLUG");
  ::unsetenv("OSTRAVE_SIM_FAULTS");
  ::unsetenv("OSTRAVE_SIM_STATUS");

  if (!LargeChip(dir)) {
    std::fprintf(stderr, "the 128 MiB chip failed\n");
    return 1;
  }
  Timings t;
  {
    brevix::ui::ScriptedPrompter prompter;
    brevix::ui::PrompterScope scope(prompter);
    t = Measure(dir);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (!t.valid()) {
    std::fprintf(stderr, "a transfer failed; nothing to compare\n");
    return 1;
  }
  std::printf("8 MiB image, simulated programmer, best of %d, %s\n", kRounds, kBuild);
  std::printf("cp of the chip file: %.3f s\n\n", t.copy);
  std::printf("%-7s %12s %12s %12s %10s %10s\n", "", "libostrave", "program", "own part", "program/cp",
              "library/cp");
  Row("burn", t.libraryBurn, t.burn, t.copy);
  Row("verify", t.libraryVerify, t.verify, t.copy);
  Row("read", t.libraryRead, t.read, t.copy);
  return 0;
}
