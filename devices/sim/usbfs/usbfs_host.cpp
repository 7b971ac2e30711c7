// Runs a command with simulated programmers attached at the kernel's USB
// interface (see scripts/with-usb-devices):
//
//   brevix_usbfs_host [--ch341a CHIPFILE]... [--ch347 CHIPFILE]...
//                     [--ft232h CHIPFILE]... [--unplug-after-bytes N]
//                     [--faults LIST] [--loose-replies] -- COMMAND ARGS...
//
// The command and all it starts run under umockdev's preload library and
// see the programmers in sysfs, on udev's events and under /dev/bus/usb;
// this process answers their usbfs ioctls. While it runs, a plug file of
// the simulators' settings (OSTRAVE_SIM_PLUG, OSTRAVE_CH347_SIM_PLUG,
// OSTRAVE_FT232H_SIM_PLUG) that
// comes or goes plugs the programmers in or out. It ends with the
// command's exit status.
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "devices/sim/usbfs/emulated_usb_bus.h"
#include "devices/sim/usbfs/usb_faults.h"

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
constexpr int kUsageStatus = 2;
constexpr int kStartStatus = 125;

struct Options {
  std::vector<std::string> ch341a;
  std::vector<std::string> ch347;
  std::vector<std::string> ft232h;
  std::string first;
  std::string unplugAfterBytes;
  std::optional<std::string> faults;
  bool looseReplies = false;
  std::vector<std::string> command;
};

int usage(const char* why) {
  std::fprintf(stderr,
               "with-usb-devices: %s\n"
               "usage: with-usb-devices [--ch341a CHIPFILE]... [--ch347 CHIPFILE]... "
               "[--ft232h CHIPFILE]... [--unplug-after-bytes N] [--faults LIST] [--loose-replies] "
               "-- COMMAND ARGS...\n",
               why);
  return kUsageStatus;
}

std::optional<Options> parse(int argc, char** argv, std::string& error) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--loose-replies") {
      options.looseReplies = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return std::nullopt;
    }
    std::string value = argv[++i];
    if (arg == "--ch341a" || arg == "--ch347" || arg == "--ft232h") {
      if (value.empty() || value.find(':') != std::string::npos) {
        error = "a chip file name may not be empty or hold ':'";
        return std::nullopt;
      }
      (arg == "--ch341a" ? options.ch341a : arg == "--ch347" ? options.ch347 : options.ft232h)
          .push_back(value);
      if (options.first.empty()) options.first = arg.substr(2);
    } else if (arg == "--unplug-after-bytes") {
      char* end = nullptr;
      unsigned long long n = std::strtoull(value.c_str(), &end, 10);
      if (*end != '\0' || n == 0 || value[0] == '-') {
        error = "--unplug-after-bytes takes a count of bytes above 0";
        return std::nullopt;
      }
      options.unplugAfterBytes = value;
    } else if (arg == "--faults") {
      std::string why;
      if (!brevix::usbfs::parseFaultPlan(value, why)) {
        error = "--faults: " + why;
        return std::nullopt;
      }
      options.faults = value;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  for (; i < argc; ++i) options.command.push_back(argv[i]);
  if (options.command.empty()) {
    error = "no COMMAND given after --";
    return std::nullopt;
  }
  return options;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ":") + item;
  return text;
}

// What the emulation reads, in this process only.
void setEmulationSettings(const Options& options) {
  setenv("BREVIX_USBFS_CH341A_CHIP", joined(options.ch341a).c_str(), 1);
  setenv("BREVIX_USBFS_CH347_CHIP", joined(options.ch347).c_str(), 1);
  setenv("BREVIX_USBFS_FT232H_CHIP", joined(options.ft232h).c_str(), 1);
  setenv("BREVIX_USBFS_FIRST", options.first.c_str(), 1);
  setenv("BREVIX_USBFS_UNPLUG_AFTER_BYTES", options.unplugAfterBytes.c_str(), 1);
  if (options.faults) setenv("BREVIX_USBFS_FAULTS", options.faults->c_str(), 1);
  if (options.looseReplies) setenv("BREVIX_USBFS_LOOSE_REPLIES", "1", 1);
}

// The command's environment: the preload in front, and none of the
// settings that would put a simulator in the emulated devices' place.
std::vector<std::string> childEnvironment() {
  std::vector<std::string> environment;
  std::string preload = kPreload;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (name == "LD_PRELOAD") {  // this process's own: the preload, then the caller's
      std::string rest = entry.substr(name.size() + 1);
      std::size_t ours = rest.find(kPreload);
      if (ours == 0) rest = rest.substr(std::strlen(kPreload) + (rest.size() > std::strlen(kPreload) ? 1 : 0));
      if (!rest.empty()) preload += ":" + rest;
      continue;
    }
    if (name == "OSTRAVE_CH341A_SIM_CHIP" || name == "OSTRAVE_CH347_SIM_CHIP" ||
        name == "OSTRAVE_FT232H_SIM_CHIP") {
      std::fprintf(stderr, "with-usb-devices: %s is not passed on: the command uses the emulated devices\n",
                   name.c_str());
      continue;
    }
    if (name.rfind("BREVIX_USBFS_", 0) == 0) continue;
    environment.push_back(entry);
  }
  environment.push_back("LD_PRELOAD=" + preload);
  return environment;
}

// A node refused for want of a udev rule refuses root too only without
// root's right to pass over file modes; the command runs without it.
void dropFileModeOverride() {
  if (geteuid() != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
    data[cap / 32].inheritable &= ~(1u << (cap % 32));
  }
  syscall(SYS_capset, &header, data);
}

pid_t start(const Options& options, const sigset_t& signals) {
  std::vector<std::string> environment = childEnvironment();
  const char* inherited = std::getenv("BREVIX_USBFS_FAULTS");
  std::string faults = options.faults.value_or(inherited != nullptr ? inherited : "");
  std::string error;
  bool noAccess = brevix::usbfs::parseFaultPlan(faults, error).value_or(brevix::usbfs::FaultPlan{}).noAccess;
  pid_t pid = fork();
  if (pid != 0) return pid;
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
  if (noAccess) dropFileModeOverride();
  std::vector<char*> argv, envp;
  for (const std::string& a : options.command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execvpe(argv[0], argv.data(), envp.data());
  std::fprintf(stderr, "with-usb-devices: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// Watches the folders of the plug files; -1 when none is set.
int watchPlugFiles() {
  int watch = -1;
  for (const char* name : {"OSTRAVE_SIM_PLUG", "OSTRAVE_CH347_SIM_PLUG", "OSTRAVE_FT232H_SIM_PLUG"}) {
    const char* path = std::getenv(name);
    if (path == nullptr || *path == '\0') continue;
    if (watch < 0) watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::string folder = path;
    std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    if (inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
      std::fprintf(stderr, "with-usb-devices: cannot watch %s for %s: %s\n", folder.c_str(), name,
                   std::strerror(errno));
    }
  }
  return watch;
}

int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kStartStatus;
}

// Until the command ends: plug files followed, signals sent to this
// program passed on.
int run(brevix::usbfs::EmulatedUsbBus& bus, pid_t child, int signals) {
  int plugs = watchPlugFiles();
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return exitStatus(status);
    pollfd watched[2] = {{signals, POLLIN, 0}, {plugs, POLLIN, 0}};
    if (poll(watched, plugs >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return kStartStatus;
    if ((watched[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      // A terminal's Ctrl+C reaches the command itself (it shares the
      // foreground group): passed on too, it would be the second one that
      // ends the command at once.
      if (read(signals, &info, sizeof info) == sizeof info && info.ssi_signo != SIGCHLD &&
          info.ssi_code != SI_KERNEL) {
        kill(child, static_cast<int>(info.ssi_signo));
      }
    }
    if (plugs >= 0 && (watched[1].revents & POLLIN) != 0) {
      char events[4096];
      while (read(plugs, events, sizeof events) > 0) {
      }
      bus.sync();
    }
  }
}

}  // namespace

// umockdev tells udev's listeners of a device only from a process under its
// preload (it looks the device up through the mocked sysfs), so this
// program runs under it too; the preload passes everything through until
// the testbed exists.
bool underPreload(char** argv) {
  if (std::getenv("UMOCKDEV_DIR") == nullptr && std::getenv("BREVIX_USBFS_HOST") != nullptr) return true;
  if (std::getenv("BREVIX_USBFS_HOST") != nullptr) {
    std::fprintf(stderr, "with-usb-devices: UMOCKDEV_DIR is set: already inside an emulation?\n");
    return false;
  }
  const char* old = std::getenv("LD_PRELOAD");
  std::string preload = kPreload + (old != nullptr && *old != '\0' ? ":" + std::string(old) : "");
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv("BREVIX_USBFS_HOST", "1", 1);
  unsetenv("UMOCKDEV_DIR");
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "with-usb-devices: cannot start under umockdev's preload: %s\n", std::strerror(errno));
  return false;
}

int main(int argc, char** argv) {
  if (!underPreload(argv)) return kStartStatus;
  unsetenv("BREVIX_USBFS_HOST");
  std::string error;
  std::optional<Options> options = parse(argc, argv, error);
  if (!options) return usage(error.c_str());
  setEmulationSettings(*options);
  // Blocked before umockdev starts its threads, so that they reach the signalfd.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, s);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  std::unique_ptr<brevix::usbfs::EmulatedUsbBus> bus = brevix::usbfs::EmulatedUsbBus::create(error);
  if (!bus) {
    std::fprintf(stderr, "with-usb-devices: %s\n", error.c_str());
    return kStartStatus;
  }
  bus->sync();
  pid_t child = start(*options, signals);
  if (child < 0) {
    std::fprintf(stderr, "with-usb-devices: cannot start the command: %s\n", std::strerror(errno));
    return kStartStatus;
  }
  return run(*bus, child, signalFd);
}
