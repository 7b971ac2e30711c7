#include "devices/ostrave/device_library.h"

#include <climits>
#include <string>

#include "devices/ostrave/backend_report.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::ostrave {
namespace {

// A caller that never closes cannot make the table grow without end.
constexpr std::size_t kMaxOpenHandles = 64;

}  // namespace

int DeviceLibrary::enumerate() {
  std::lock_guard guard(lock_);
  beginOpenFindings();
  Backend* backend = backends_.chosen();
  int count = backend != nullptr ? backend->count() : 0;
  if (count > 0) clearOpenFindings();
  return count;
}

int DeviceLibrary::open(int index) {
  std::lock_guard guard(lock_);
  beginOpenFindings();
  Backend* backend = backends_.chosen();
  if (backend == nullptr) return -1;
  if (sessions_.size() >= kMaxOpenHandles) {
    noteOpenFinding(OSTRAVE_ERROR_DEVICE, "too many handles open: close some first");
    return -1;
  }
  // Opened first: only a programmer that is there gets a lock.
  std::unique_ptr<Session> session = backend->open(index);
  if (!session) {
    if (openFindings().code == OSTRAVE_ERROR_NONE) {
      noteOpenFinding(OSTRAVE_ERROR_NO_PROGRAMMER, "no programmer " + std::to_string(index) +
                                                       " attached");
    }
    return -1;
  }
  std::shared_ptr<std::mutex> device = backend->deviceLock(index);
  if (!device) return -1;
  clearOpenFindings();
  int handle = unusedHandle();
  auto entry = std::make_shared<Entry>();
  entry->session = std::move(session);
  entry->device = std::move(device);
  sessions_.emplace(handle, std::move(entry));
  return handle;
}

// A call still running on the handle ends first; the session then leaves
// the chip as it found it and goes, under its programmer's lock.
bool DeviceLibrary::close(int handle) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard guard(lock_);
    auto found = sessions_.find(handle);
    if (found == sessions_.end()) return false;
    entry = std::move(found->second);
    sessions_.erase(found);
  }
  std::lock_guard device(*entry->device);
  entry->session->close();
  entry->session.reset();
  entry->closed = true;
  return true;
}

bool DeviceLibrary::withSession(int handle, const std::function<bool(Session&)>& action) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard guard(lock_);
    auto found = sessions_.find(handle);
    if (found == sessions_.end()) return false;
    entry = found->second;
  }
  std::lock_guard device(*entry->device);
  if (entry->closed) return false;
  return action(*entry->session);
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
