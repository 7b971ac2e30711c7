// What the service asks of a back end (virtual devices, libusb): the
// present interfaces of a class, and opening one of its paths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb/codes.h"
#include "platform/usb/guid.h"
#include "platform/usb/request.h"

namespace brevix::platform::usb {

struct DeviceInterface {
  Guid interfaceClassGuid;
  // What createFile opens; append "\PIPEnn" for pipe nn.
  std::string devicePath;
  // The device's node in the device tree, where a parent walk starts.
  DevInst devInst = 0;
};

// An opened interface or pipe.
class OpenTarget {
 public:
  virtual ~OpenTarget() = default;
  // Ends `request` now or later, from any thread.
  virtual void submit(const std::shared_ptr<Request>& request) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Appends the present interfaces of the class, in a stable order.
  virtual void interfaces(const Guid& interfaceClass, std::vector<DeviceInterface>& out) = 0;
  // `pipe` is -1 for the interface itself. ERROR_FILE_NOT_FOUND for a
  // path that is not this back end's or no longer present.
  virtual std::uint32_t open(std::string_view devicePath, int pipe,
                             std::shared_ptr<OpenTarget>& target) = 0;
};

// The back ends in the order they enumerate: virtual devices, then libusb.
Backend& virtualBackend();
Backend& libusbBackend();

}  // namespace brevix::platform::usb
