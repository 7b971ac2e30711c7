/*
 * Keeps the process-wide table of virtual devices behind the Backend interface. Registering adds
 * an entry under a fresh id, and enumeration and open() read the table. An opened target holds
 * just that id and looks the device up again for each request, so a removal also reaches handles
 * that are already open. One mutex guards the table, but acceptOpen() and submit() run on a device
 * after it is released.
 */
#include <map>
#include <mutex>
#include <utility>

#include "platform/device_tree.h"
#include "platform/usb/backend.h"
#include "platform/usb/pipe_name.h"
#include "platform/usb/virtual_device.h"

namespace brevix::platform::usb {

namespace {

struct Entry {
  Guid interfaceClass;
  std::string path;
  DevInst devInst;
  std::shared_ptr<VirtualDevice> device;
};

class VirtualBackend final : public Backend {
 public:
  // Names the device after its id, so paths stay unique for the process.
  std::uint64_t add(const Guid& interfaceClass, std::shared_ptr<VirtualDevice> device,
                    DevInst parent, std::string& path, DevInst& devInst) {
    std::lock_guard guard(mutex_);
    const std::uint64_t id = next_++;
    path = "\\\\?\\virtual#" + std::to_string(id) + "#" + interfaceClass.format();
    devInst = platform::virtualDeviceTree().add(path, parent);
    entries_.emplace(id, Entry{interfaceClass, path, devInst, std::move(device)});
    return id;
  }
  void remove(std::uint64_t id) {
    // Locals are destroyed in reverse order, so declaring this before the guard lets a device
    // destructor call back into the backend without finding mutex_ held.
    std::shared_ptr<VirtualDevice> last;  // released outside the lock
    std::lock_guard guard(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    last = std::move(found->second.device);
    entries_.erase(found);
  }
  // Null once removed.
  std::shared_ptr<VirtualDevice> device(std::uint64_t id) {
    std::lock_guard guard(mutex_);
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.device;
  }

  void interfaces(const Guid& interfaceClass, std::vector<DeviceInterface>& out) override {
    std::lock_guard guard(mutex_);
    for (const auto& [id, entry] : entries_) {
      if (entry.interfaceClass == interfaceClass) {
        out.push_back({entry.interfaceClass, entry.path, entry.devInst});
      }
    }
  }

  std::uint32_t open(std::string_view devicePath, int pipe,
                     std::shared_ptr<OpenTarget>& target) override;

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;  // ids rise: registration order
  // Starts at 1 because a registration uses id 0 to mean that it holds nothing.
  std::uint64_t next_ = 1;
};

// Built on first use, so a registration made during static initialization finds it ready.
VirtualBackend& backend() {
  static VirtualBackend instance;
  return instance;
}

class VirtualTarget final : public OpenTarget {
 public:
  explicit VirtualTarget(std::uint64_t id) : id_(id) {}
  void submit(const std::shared_ptr<Request>& request) override {
    // The lookup locks mutex_ only while copying the shared pointer, so the device may unregister
    // itself from inside submit().
    const auto device = backend().device(id_);
    if (!device) {
      request->complete(0, ERROR_DEVICE_NOT_CONNECTED);
      return;
    }
    device->submit(request);
  }

 private:
  const std::uint64_t id_;
};

std::uint32_t VirtualBackend::open(std::string_view devicePath, int pipe,
                                   std::shared_ptr<OpenTarget>& target) {
  std::uint64_t id = 0;
  std::shared_ptr<VirtualDevice> device;
  {
    std::lock_guard guard(mutex_);
    for (const auto& [entryId, entry] : entries_) {
      if (samePath(entry.path, devicePath)) {
        id = entryId;
        device = entry.device;
        break;
      }
    }
  }
  // An unknown path and a pipe the device declines give the same error, and target stays
  // untouched.
  if (!device || !device->acceptOpen(pipe)) return ERROR_FILE_NOT_FOUND;
  target = std::make_shared<VirtualTarget>(id);
  return ERROR_SUCCESS;
}

}  // namespace

Backend& virtualBackend() { return backend(); }

// Zeroing the source's id leaves its destructor nothing to remove.
VirtualDeviceRegistration::VirtualDeviceRegistration(VirtualDeviceRegistration&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      path_(std::move(other.path_)),
      devInst_(std::exchange(other.devInst_, 0)) {}

VirtualDeviceRegistration& VirtualDeviceRegistration::operator=(
    VirtualDeviceRegistration&& other) noexcept {
  if (this != &other) {
    // The device held so far must leave the table before its id is overwritten, or nothing could
    // remove it later.
    remove();
    id_ = std::exchange(other.id_, 0);
    path_ = std::move(other.path_);
    devInst_ = std::exchange(other.devInst_, 0);
  }
  return *this;
}

void VirtualDeviceRegistration::remove() {
  // The id is cleared before the call, so a second remove() or the destructor does nothing.
  if (id_ != 0) backend().remove(std::exchange(id_, 0));
}

VirtualDeviceRegistration registerVirtualDevice(const Guid& interfaceClass,
                                                std::shared_ptr<VirtualDevice> device,
                                                DevInst parent) {
  VirtualDeviceRegistration registration;
  // A null device yields an empty registration, which keeps null devices out of the table.
  if (!device) return registration;
  registration.id_ = backend().add(interfaceClass, std::move(device), parent, registration.path_,
                                   registration.devInst_);
  return registration;
}

}  // namespace brevix::platform::usb
