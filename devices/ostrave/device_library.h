// The library's one state: the back ends and the open handles, behind one
// lock, since the worker and the window thread may call at the same time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "devices/ostrave/backend.h"
#include "devices/ostrave/backend_choice.h"

namespace brevix::ostrave {

class DeviceLibrary {
 public:
  int enumerate();
  // A handle > 0, or -1.
  int open(int index);
  bool close(int handle);
  // Runs `action` on the session of `handle` under the lock; false for a
  // handle that is not open.
  bool withSession(int handle, const std::function<bool(Session&)>& action);

 private:
  int unusedHandle();

  std::mutex lock_;
  BackendChoice backends_;
  std::map<int, std::unique_ptr<Session>> sessions_;
  int lastHandle_ = 0;
};

DeviceLibrary& deviceLibrary();

}  // namespace brevix::ostrave
