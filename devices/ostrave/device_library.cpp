#include "devices/ostrave/device_library.h"

#include <climits>

namespace brevix::ostrave {
namespace {

// A caller that never closes cannot make the table grow without end.
constexpr std::size_t kMaxOpenHandles = 16;

}  // namespace

int DeviceLibrary::enumerate() {
  std::lock_guard guard(lock_);
  Backend* backend = backends_.chosen();
  return backend != nullptr ? backend->count() : 0;
}

int DeviceLibrary::open(int index) {
  std::lock_guard guard(lock_);
  Backend* backend = backends_.chosen();
  if (backend == nullptr || sessions_.size() >= kMaxOpenHandles) return -1;
  std::unique_ptr<Session> session = backend->open(index);
  if (!session) return -1;
  int handle = unusedHandle();
  sessions_.emplace(handle, std::move(session));
  return handle;
}

bool DeviceLibrary::close(int handle) {
  std::lock_guard guard(lock_);
  return sessions_.erase(handle) > 0;
}

bool DeviceLibrary::withSession(int handle, const std::function<bool(Session&)>& action) {
  std::lock_guard guard(lock_);
  auto found = sessions_.find(handle);
  if (found == sessions_.end()) return false;
  return action(*found->second);
}

// Handles count up, so a stale handle of a closed session does not reach
// the next one.
int DeviceLibrary::unusedHandle() {
  do {
    lastHandle_ = lastHandle_ == INT_MAX ? 1 : lastHandle_ + 1;
  } while (sessions_.count(lastHandle_) != 0);
  return lastHandle_;
}

DeviceLibrary& deviceLibrary() {
  static DeviceLibrary library;
  return library;
}

}  // namespace brevix::ostrave
