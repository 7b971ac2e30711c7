#include "platform/driver/driver_namespace.h"

#include <map>
#include <mutex>
#include <utility>

namespace brevix::platform::driver {

namespace {

struct OpenDriver {
  std::uint64_t registrationId;
  std::shared_ptr<Driver> driver;
};

class Namespace {
 public:
  std::uint64_t add(const std::string& name, std::shared_ptr<Driver> driver) {
    std::lock_guard guard(mutex_);
    for (const auto& [id, entry] : registered_) {
      if (entry.first == name) return 0;
    }
    const std::uint64_t id = nextId_++;
    registered_.emplace(id, std::make_pair(name, std::move(driver)));
    return id;
  }

  void remove(std::uint64_t id) {
    std::shared_ptr<Driver> last;  // released outside the lock
    std::lock_guard guard(mutex_);
    const auto found = registered_.find(id);
    if (found == registered_.end()) return;
    last = std::move(found->second.second);
    registered_.erase(found);
  }

  std::pair<std::uint64_t, std::shared_ptr<Driver>> find(std::string_view name) {
    std::lock_guard guard(mutex_);
    for (const auto& [id, entry] : registered_) {
      if (entry.first == name) return {id, entry.second};
    }
    return {0, nullptr};
  }

  DriverHandle addHandle(std::uint64_t registrationId, std::shared_ptr<Driver> driver) {
    std::lock_guard guard(mutex_);
    const DriverHandle handle = nextHandle_++;
    handles_.emplace(handle, OpenDriver{registrationId, std::move(driver)});
    return handle;
  }

  std::shared_ptr<Driver> takeHandle(DriverHandle handle) {
    std::lock_guard guard(mutex_);
    const auto found = handles_.find(handle);
    if (found == handles_.end()) return nullptr;
    std::shared_ptr<Driver> driver = std::move(found->second.driver);
    handles_.erase(found);
    return driver;
  }

  // Null for a handle that is not open or whose driver was removed.
  std::shared_ptr<Driver> liveDriver(DriverHandle handle) {
    std::lock_guard guard(mutex_);
    const auto found = handles_.find(handle);
    if (found == handles_.end()) return nullptr;
    if (!registered_.contains(found->second.registrationId)) return nullptr;
    return found->second.driver;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<Driver>>> registered_;
  std::map<DriverHandle, OpenDriver> handles_;
  std::uint64_t nextId_ = 1;
  // Small positive values, never the invalid one, unique for the process.
  DriverHandle nextHandle_ = 0x100;
};

// Never destroyed: handles may still be closed by other objects' static
// destructors at exit.
Namespace& theNamespace() {
  static Namespace* instance = new Namespace;
  return *instance;
}

}  // namespace

DriverRegistration::DriverRegistration(DriverRegistration&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

DriverRegistration& DriverRegistration::operator=(DriverRegistration&& other) noexcept {
  if (this != &other) {
    remove();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void DriverRegistration::remove() {
  if (id_ != 0) theNamespace().remove(std::exchange(id_, 0));
}

DriverRegistration registerDriver(const std::string& deviceName, std::shared_ptr<Driver> driver) {
  DriverRegistration registration;
  if (driver) registration.id_ = theNamespace().add(deviceName, std::move(driver));
  return registration;
}

DriverHandle openDriver(std::string_view deviceName, DriverAccess access, DriverOpenMode mode) {
  auto [id, driver] = theNamespace().find(deviceName);
  if (!driver || !driver->acceptOpen(access, mode)) return kInvalidDriverHandle;
  return theNamespace().addHandle(id, std::move(driver));
}

bool closeDriver(DriverHandle handle) {
  const std::shared_ptr<Driver> driver = theNamespace().takeHandle(handle);
  if (!driver) return false;
  driver->closed();
  return true;
}

bool deviceIoControl(DriverHandle handle, std::uint32_t code, const void* input,
                     std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                     std::uint32_t* bytesReturned) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  const std::shared_ptr<Driver> driver = theNamespace().liveDriver(handle);
  if (!driver) return false;
  std::uint32_t filled = 0;
  if (!driver->deviceIoControl(code, input, inputSize, output, outputSize, filled)) return false;
  if (bytesReturned != nullptr) *bytesReturned = filled;
  return true;
}

}  // namespace brevix::platform::driver
