#include "msg/lock.h"

namespace brevix::msg {

// Constant-initialised and never destroyed, so thread-exit hooks that run
// after the library's destructor can still take it.
std::mutex& libraryLock() {
  static constinit std::mutex lock;
  return lock;
}

}  // namespace brevix::msg
