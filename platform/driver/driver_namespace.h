// The driver namespace: driver objects that live in the process, registered
// under their device names (for example "\\.\IEEE1284.SYS") and driven by
// device I/O control requests. Only registered names open; no name is ever
// turned into a path, so a name that nobody registered fails to open as a
// missing driver does.
//
// Thread-safe. Calls into a driver run outside the namespace's lock, so a
// driver may call back into code that sends it further requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brevix::platform::driver {

using DriverHandle = std::intptr_t;
constexpr DriverHandle kInvalidDriverHandle = -1;

enum class DriverAccess { none, readWrite };
// openExisting: a driver that is already running (the NT family).
// loadDynamic: the older platforms' way of loading a driver by opening it.
enum class DriverOpenMode { openExisting, loadDynamic };

class Driver {
 public:
  virtual ~Driver() = default;
  // Whether an open of the device may go ahead.
  virtual bool acceptOpen(DriverAccess access, DriverOpenMode mode) {
    (void)access;
    (void)mode;
    return true;
  }
  // A handle that acceptOpen let through was closed.
  virtual void closed() {}
  // False fails the call. bytesReturned counts the output bytes filled.
  virtual bool deviceIoControl(std::uint32_t code, const void* input, std::uint32_t inputSize,
                               void* output, std::uint32_t outputSize,
                               std::uint32_t& bytesReturned) = 0;
};

// Keeps a driver registered; removes it when destroyed. Handles still open
// on a removed driver fail every request.
class DriverRegistration {
 public:
  DriverRegistration() = default;
  ~DriverRegistration() { remove(); }
  DriverRegistration(DriverRegistration&& other) noexcept;
  DriverRegistration& operator=(DriverRegistration&& other) noexcept;
  DriverRegistration(const DriverRegistration&) = delete;
  DriverRegistration& operator=(const DriverRegistration&) = delete;

  // False when the name was taken (or the driver null): nothing registered.
  bool registered() const { return id_ != 0; }
  void remove();

 private:
  friend DriverRegistration registerDriver(const std::string&, std::shared_ptr<Driver>);
  std::uint64_t id_ = 0;
};

DriverRegistration registerDriver(const std::string& deviceName, std::shared_ptr<Driver> driver);

// kInvalidDriverHandle for a name nobody registered or an open the driver
// refused. Names compare exactly.
DriverHandle openDriver(std::string_view deviceName, DriverAccess access, DriverOpenMode mode);
// False for a handle that is not open.
bool closeDriver(DriverHandle handle);
// False for a handle that is not open, a removed driver or a failed call.
// bytesReturned (when given) is 0 unless the call succeeded.
bool deviceIoControl(DriverHandle handle, std::uint32_t code, const void* input,
                     std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                     std::uint32_t* bytesReturned);

}  // namespace brevix::platform::driver
