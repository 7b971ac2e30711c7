// Pipe names: a device path followed by "\PIPEnn" names pipe nn of the
// interface; the bare device path names the interface itself.
#pragma once

#include <string>
#include <string_view>

namespace brevix::platform::usb {

struct PipePath {
  std::string_view devicePath;
  int pipe = -1;  // -1: the interface itself
};

// Splits off a trailing "\PIPEnn" (any case, 1 to 3 digits).
PipePath splitPipePath(std::string_view path);

// Paths name the same interface regardless of ASCII case, as on the
// system they come from.
bool samePath(std::string_view a, std::string_view b);

}  // namespace brevix::platform::usb
