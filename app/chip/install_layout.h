// What a program learns from where it was installed: its data folder, and
// which programmer it reaches when nobody says. Both programs, the window
// and qarm_flash, decide it the same way.
#pragma once

#include <optional>
#include <string>

namespace brevix::app {

// The installed data folder that belongs to a program in `programFolder`
// (ending in '/'), ending in '/'; nothing when that program is not part of
// an installed tree (a build folder, for one).
std::optional<std::string> InstalledDataFolder(const std::string& programFolder);

// The back end a program takes when OSTRAVE_BACKEND is unset or empty:
// whatever hardware is attached (a CH347, else a CH341A). Only a program
// known to run in its build folder keeps the device library's own default,
// the simulator, so that trying the program needs no hardware; one whose
// folder is unknown drives the hardware, as installed.
inline constexpr const char* kInstalledBackend = "auto";

// Where a program's back end comes from when nobody names one on its
// command line.
enum class BackendSource {
  Environment,  // OSTRAVE_BACKEND is set
  BuildFolder,  // the device library's own default, the simulator
  Installed,    // kInstalledBackend
};
struct BackendChoice {
  std::string backend;  // "sim", "auto", or the variable's text
  BackendSource source = BackendSource::Installed;
};
// What PreferAttachedHardware leaves the program with, told beforehand.
BackendChoice DefaultBackend(const std::string& programFolder);

// Sets OSTRAVE_BACKEND to kInstalledBackend unless the user set it or
// `programFolder` is the bin/ folder of a build (its parent holds the build's
// CMakeCache.txt). True when it did.
bool PreferAttachedHardware(const std::string& programFolder);

}  // namespace brevix::app
