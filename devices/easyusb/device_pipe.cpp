#include "devices/easyusb/device_pipe.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/usb/guid.h"
#include "platform/usb/interfaces.h"
#include "platform/usb/io.h"

namespace brevix::easyusb {

namespace usb = platform::usb;

namespace {

std::optional<std::string> FirstDevicePath() {
  static const std::optional<usb::Guid> interfaceClass = usb::Guid::parse(kPdiusbd12InterfaceClass);
  if (!interfaceClass) return std::nullopt;
  usb::DeviceInfoSet present;
  if (usb::getClassDevs(*interfaceClass, usb::DIGCF_PRESENT | usb::DIGCF_DEVICEINTERFACE,
                        present) != usb::ERROR_SUCCESS) {
    return std::nullopt;
  }
  usb::DeviceInterface found;
  if (present.enumDeviceInterfaces(0, found) != usb::ERROR_SUCCESS) return std::nullopt;
  return found.devicePath;
}

class RememberedDevice {
 public:
  std::string Get() {
    std::lock_guard guard(mutex_);
    return path_;
  }
  void Set(std::string path) {
    std::lock_guard guard(mutex_);
    path_ = std::move(path);
  }

 private:
  std::mutex mutex_;
  std::string path_;
};

RememberedDevice& Remembered() {
  static RememberedDevice device;
  return device;
}

}  // namespace

std::string PipeSuffix(std::uint32_t endpoint) {
  char text[24];
  std::snprintf(text, sizeof text, "\\PIPE%02u", static_cast<unsigned>(endpoint));
  return text;
}

usb::Handle OpenEndpoint(std::uint32_t endpoint, std::uint32_t access) {
  const std::string suffix = PipeSuffix(endpoint);
  if (const std::string known = Remembered().Get(); !known.empty()) {
    const usb::Handle handle = usb::createFile(known + suffix, access);
    if (handle != usb::INVALID_HANDLE_VALUE) return handle;
  }
  // Gone, or never found: look again.
  const std::optional<std::string> found = FirstDevicePath();
  Remembered().Set(found.value_or(std::string()));
  if (!found) return usb::INVALID_HANDLE_VALUE;
  return usb::createFile(*found + suffix, access);
}

}  // namespace brevix::easyusb
