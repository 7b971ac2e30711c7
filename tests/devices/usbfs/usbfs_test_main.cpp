// The test program runs under umockdev's preload library, as
// scripts/with-usb-devices runs a program: it starts itself again with the
// preload when it was started without, and waits for that run. One
// emulated bus serves every test and lives to the end of the run, so its
// testbed (umockdev's folder below TMPDIR) is not removed by the bus: the
// run gets a TMPDIR of its own, which the waiting program removes.
//
// Where the preload cannot load, every test is skipped and says why.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "tests/devices/usbfs/emulated_bus.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace brevix::test {
namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
constexpr const char* kStarted = "BREVIX_USBFS_TESTS_PRELOADED";

usbfs::EmulatedUsbBus* bus = nullptr;
std::string unavailable;

bool preloadMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libumockdev-preload") != std::string::npos) return true;
  }
  return false;
}

// Skips every test when the emulation could not start.
class EmulationAvailable : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!unavailable.empty()) GTEST_SKIP() << "USB emulation unavailable: " << unavailable;
  }
};

bool listingOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  }
  return false;
}

// The run under the preload, in a temporary folder of its own; its exit
// status, or nothing when it could not start.
std::optional<int> runUnderPreload(char** argv) {
  if (std::getenv(kStarted) != nullptr) return std::nullopt;  // started again: the preload did not load
  const TempDir folder("brevix-usbfs-tests");
  const char* old = std::getenv("LD_PRELOAD");
  std::string preload = std::string(kPreload) + (old != nullptr && *old != '\0' ? ":" + std::string(old) : "");
  const ScopedEnv preloadSetting("LD_PRELOAD", preload);
  const ScopedEnv started(kStarted, "1");
  const ScopedEnv noTestbed("UMOCKDEV_DIR", nullptr);
  const ScopedEnv temporary("TMPDIR", folder.path());
  const pid_t run = fork();
  if (run == 0) {
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "cannot start again under umockdev's preload: %s\n", std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  if (run < 0 || waitpid(run, &status, 0) != run) {
    unavailable = std::string("cannot start again under umockdev's preload: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

usbfs::EmulatedUsbBus& emulatedBus() { return *bus; }

void syncEmulatedBus() {
  if (bus != nullptr) bus->sync();
}

}  // namespace brevix::test

// Under ThreadSanitizer: GLib locks with futexes of its own, which TSan
// does not see, so umockdev's worker thread (GLib, GIO) looks racy to it;
// and libudev seeds its hash tables from a static buffer without a lock,
// once from umockdev's event sender and once from libusb's monitor
// thread. System code, all of it: not ours to judge here.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\nrace:libgio-2.0.so\nrace:libgobject-2.0.so\n"
         "race:libumockdev.so\nrace:libudev.so.1\n";
}

int main(int argc, char** argv) {
  using namespace brevix::test;
  if (!listingOnly(argc, argv)) {
    if (!preloadMapped()) {
      if (const std::optional<int> status = runUnderPreload(argv)) return *status;
    }
    if (unavailable.empty() && !preloadMapped()) {
      unavailable = std::string(kPreload) + " did not load into the test program (LD_PRELOAD=" +
                    (std::getenv("LD_PRELOAD") != nullptr ? std::getenv("LD_PRELOAD") : "") + ")";
    }
    if (unavailable.empty()) {
      // Kept to the end: libusb handles that static objects close at exit still ask it.
      bus = brevix::usbfs::EmulatedUsbBus::create(unavailable).release();
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new EmulationAvailable);
  return RUN_ALL_TESTS();
}
