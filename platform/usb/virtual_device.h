// Devices that live in the process (tests, simulators): registered under an
// interface class, they enumerate and open like real ones and answer every
// request themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/usb/codes.h"
#include "platform/usb/guid.h"
#include "platform/usb/request.h"

namespace brevix::platform::usb {

class VirtualDevice {
 public:
  virtual ~VirtualDevice() = default;
  // Whether the interface (pipe -1) or its pipe PIPEnn may be opened.
  virtual bool acceptOpen(int pipe) {
    (void)pipe;
    return true;
  }
  // Every request on an open handle arrives here, on the caller's thread.
  // End it with request->complete(), now or later from any thread: fewer
  // bytes than asked make a short transfer, an error fails it. A request
  // kept and never ended stays pending until the caller cancels it (see
  // request->ended()). Must return promptly.
  virtual void submit(const std::shared_ptr<Request>& request) = 0;
};

// Keeps a virtual device registered; removes it when destroyed.
class VirtualDeviceRegistration {
 public:
  VirtualDeviceRegistration() = default;
  ~VirtualDeviceRegistration() { remove(); }
  VirtualDeviceRegistration(VirtualDeviceRegistration&& other) noexcept;
  VirtualDeviceRegistration& operator=(VirtualDeviceRegistration&& other) noexcept;
  VirtualDeviceRegistration(const VirtualDeviceRegistration&) = delete;
  VirtualDeviceRegistration& operator=(const VirtualDeviceRegistration&) = delete;

  // "\\?\virtual#<n>#{class GUID}"
  const std::string& devicePath() const { return path_; }
  DevInst devInst() const { return devInst_; }
  // Takes the device out of enumeration and opens; requests on handles
  // still open then fail with ERROR_DEVICE_NOT_CONNECTED. A call already
  // inside the device may still finish after this returns (the service
  // holds the device by shared ownership until then).
  void remove();

 private:
  friend VirtualDeviceRegistration registerVirtualDevice(const Guid&,
                                                         std::shared_ptr<VirtualDevice>, DevInst);
  std::uint64_t id_ = 0;
  std::string path_;
  DevInst devInst_ = 0;
};

// Registers `device` as a present interface of `interfaceClass`, listed
// after those registered before it, with a device-tree node under `parent`
// (0: a root).
VirtualDeviceRegistration registerVirtualDevice(const Guid& interfaceClass,
                                                std::shared_ptr<VirtualDevice> device,
                                                DevInst parent = 0);

}  // namespace brevix::platform::usb
