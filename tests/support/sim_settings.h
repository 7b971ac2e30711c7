// The settings of libostrave's simulated programmers for the length of a
// test: which back end, the plug, the chip file, the part (JEDEC id, SFDP,
// status registers), the faults, the simulated CH341A's, CH347's and FTDI
// adapter's own,
// and those of the programmers emulated at the USB interface. The simulator reads them from the environment at each call; this
// keeps them in one place and puts them back as they were.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevix::test {

enum class SimSetting {
  backend,  // "sim", "ch341a", "ch347", "ft232h", "auto"
  plug,     // the file whose presence means plugged in
  chip,     // the simulated programmer's chip file(s), ':' between sockets
  jedec,    // the part's id, "EF4018"; ':' between sockets
  sfdp,     // "off": the parts do not answer SFDP
  status,   // the status registers of a chip put in, "0x1C" or "0x00,0x42"
  faults,   // fault rules of the simulated programmer
  ch341aChip,
  ch341aMode,
  ch341aTimes,
  ch341aReport,
  ch341aProfile,  // "calibrated" (default) or "ideal" timing
  ch347Chip,
  ch347Model,
  ch347Plug,
  ch347Times,
  ch347Report,
  ch347Profile,  // "calibrated" (default) or "ideal" timing
  ch347Clock,    // the CH347 back end's SPI clock in MHz
  ft232hChip,
  ft232hModel,    // "232h", "2232h", "4232h"
  ft232hChannel,  // "A", "B": the channel wired to the chip
  ft232hPlug,
  ft232hTimes,
  ft232hReport,
  ft232hProfile,    // "calibrated" (default) or "ideal" timing
  ft232hClock,      // the FT232H back end's SPI clock in MHz
  ft232hInterface,  // "A", "B": the channel the FT232H back end takes
  debug,            // "1": libostrave says its failures on stderr
  // The programmers emulated at the USB interface (devices/sim/usbfs).
  usbfsCh341aChip,
  usbfsCh347Chip,
  usbfsFt232hChip,
  usbfsFaults,
  usbfsUnplugAfterBytes,
  usbfsLooseReplies,
};

// The environment variable behind `setting`.
const char* simSettingName(SimSetting setting);

class SimSettings {
 public:
  using Values = std::initializer_list<std::pair<SimSetting, std::string>>;

  // Every setting of the simulator unset, whatever the shell or an earlier
  // test left, then `values` set.
  explicit SimSettings(Values values = {});
  // Every setting back to what it was before.
  ~SimSettings();
  SimSettings(const SimSettings&) = delete;
  SimSettings& operator=(const SimSettings&) = delete;

  SimSettings& set(SimSetting setting, const std::string& value);
  SimSettings& unset(SimSetting setting);
  // Every setting unset again (the end still puts back what was before).
  void clear();
  // A NAME=VALUE line of the simulator's settings, as a shell would give it;
  // false for a name that is not one of them.
  bool setLine(const std::string& line);

 private:
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace brevix::test
