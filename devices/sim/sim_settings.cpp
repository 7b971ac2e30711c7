#include "devices/sim/sim_settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace brevix::sim {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void reportOnce(const std::string& text) {
  static std::mutex lock;
  static std::string lastReported;
  std::lock_guard guard(lock);
  if (text == lastReported) return;
  lastReported = text;
  std::fprintf(stderr, "simulated programmer: %s\n", text.c_str());
}

std::uint8_t statusFrom(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > 0xFF) {
    reportOnce("OSTRAVE_SIM_STATUS '" + text + "' is not a byte; using 0");
    return 0;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

SimSettings simSettingsFromEnvironment() {
  SimSettings settings;
  std::string plug = variable("OSTRAVE_SIM_PLUG");
  settings.plugged = plug.empty() || ::access(plug.c_str(), F_OK) == 0;
  settings.chipPath = variable("OSTRAVE_SIM_CHIP");
  settings.chipStatus = statusFrom(variable("OSTRAVE_SIM_STATUS"));
  settings.faults = variable("OSTRAVE_SIM_FAULTS");
  return settings;
}

}  // namespace brevix::sim
