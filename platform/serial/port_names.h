// Port names: "COMn" (any case, n from 1 to 256, no leading zero) and the
// device behind each. A name never carries a path: the path comes from the
// user's device map, an INI file with a [ports] section of lines such as
// "COM3=/dev/ttyUSB0", and without an entry COMn is /dev/ttyS{n-1}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ini.h"
#include "platform/serial/status.h"

namespace brevix::platform::serial {

inline constexpr int kMaxPortNumber = 256;

// n of "COMn", or 0 when `name` is no such name.
int comPortNumber(std::string_view name);

// The device map in use: $BREVIX_DEVICE_MAP, else
// $XDG_CONFIG_HOME/brevix/devices.ini, else ~/.config/brevix/devices.ini
// (empty when none of these can be formed).
std::string deviceMapPath();

// The device map as it is now, read once for any number of names.
class DeviceMap {
 public:
  // From deviceMapPath(); a missing or unreadable map counts as empty.
  static DeviceMap load();

  // The device path for `name`. An entry that is not an absolute path is
  // refused, not skipped, so that a typo never opens the default port
  // instead.
  Status resolve(std::string_view name, std::string& path) const;

 private:
  std::optional<IniFile> file_;
};

// DeviceMap::load().resolve(name, path).
Status resolvePortName(std::string_view name, std::string& path);

}  // namespace brevix::platform::serial
