// The USB seam over libusb-1.0: real devices.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "devices/usb/usb_access.h"

struct libusb_context;

namespace brevix::ostrave {

class LibusbAccess final : public usb::UsbAccess {
 public:
  // Where a warning goes that does not stop the call.
  using Warn = std::function<void(const std::string&)>;

  // Null when libusb cannot start, with the reason in `error`.
  static std::unique_ptr<LibusbAccess> create(std::string& error, Warn warn = {});
  // Every handle it opened must be closed first.
  ~LibusbAccess() override;
  LibusbAccess(const LibusbAccess&) = delete;
  LibusbAccess& operator=(const LibusbAccess&) = delete;

  int count(usb::UsbId id) override;
  std::unique_ptr<usb::UsbHandle> open(usb::UsbId id, int index, usb::UsbStatus& status) override;

 private:
  LibusbAccess(libusb_context* context, Warn warn)
      : context_(context), warn_(std::move(warn)) {}

  libusb_context* context_;
  Warn warn_;
};

}  // namespace brevix::ostrave
