// The USB seam over libusb-1.0: real devices.
#pragma once

#include <memory>
#include <string>

#include "devices/sim/usb_access.h"

struct libusb_context;

namespace brevix::ostrave {

class LibusbAccess final : public sim::UsbAccess {
 public:
  // Null when libusb cannot start, with the reason in `error`.
  static std::unique_ptr<LibusbAccess> create(std::string& error);
  // Every handle it opened must be closed first.
  ~LibusbAccess() override;
  LibusbAccess(const LibusbAccess&) = delete;
  LibusbAccess& operator=(const LibusbAccess&) = delete;

  int count(sim::UsbId id) override;
  std::unique_ptr<sim::UsbHandle> open(sim::UsbId id, int index, sim::UsbStatus& status) override;

 private:
  explicit LibusbAccess(libusb_context* context) : context_(context) {}

  libusb_context* context_;
};

}  // namespace brevix::ostrave
