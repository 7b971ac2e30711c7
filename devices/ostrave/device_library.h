// The library's one state: the back ends and the open handles. The table
// of handles has a lock of its own; a call on a handle then holds only
// the lock of that handle's programmer, so that programmers work at the
// same time while two calls on one programmer never overlap.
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
  // Runs `action` on the session of `handle` under its programmer's lock;
  // false for a handle that is not open.
  bool withSession(int handle, const std::function<bool(Session&)>& action);

 private:
  struct Entry {
    std::unique_ptr<Session> session;
    std::shared_ptr<std::mutex> device;
    bool closed = false;
  };

  int unusedHandle();

  std::mutex lock_;
  BackendChoice backends_;
  std::map<int, std::shared_ptr<Entry>> sessions_;
  int lastHandle_ = 0;
};

DeviceLibrary& deviceLibrary();

}  // namespace brevix::ostrave
