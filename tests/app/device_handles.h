// The connections a window holds open in the device library, seen at the
// library's own boundary: the lookup hands out an Open and a Close that
// count the handles between them, and passes everything else on.
#pragma once

#include <mutex>
#include <set>

#include "app/chip/device_api.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::app::testing {

class DeviceHandles {
 public:
  // `real` stays in use after this returns; one counter serves the process.
  static SymbolLookup Counting(SymbolLookup real) {
    {
      std::lock_guard lock(Mutex());
      Open().clear();
    }
    RealOpen() = reinterpret_cast<XB90T4OpenFn>(real("XB90T4Open"));
    RealClose() = reinterpret_cast<XB90T4CloseFn>(real("XB90T4Close"));
    return [real](const char* name) -> void* {
      const std::string wanted = name;
      if (wanted == "XB90T4Open") return reinterpret_cast<void*>(&CountedOpen);
      if (wanted == "XB90T4Close") return reinterpret_cast<void*>(&CountedClose);
      return real(name);
    };
  }
  // Handles opened and not yet closed.
  static std::size_t OpenCount() {
    std::lock_guard lock(Mutex());
    return Open().size();
  }

 private:
  static int CountedOpen(int index) {
    const int handle = RealOpen()(index);
    std::lock_guard lock(Mutex());
    if (handle > 0) Open().insert(handle);
    return handle;
  }
  static int CountedClose(int handle) {
    const int closed = RealClose()(handle);
    std::lock_guard lock(Mutex());
    if (closed != 0) Open().erase(handle);
    return closed;
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::set<int>& Open() {
    static std::set<int> handles;
    return handles;
  }
  static XB90T4OpenFn& RealOpen() {
    static XB90T4OpenFn open = nullptr;
    return open;
  }
  static XB90T4CloseFn& RealClose() {
    static XB90T4CloseFn close = nullptr;
    return close;
  }
};

}  // namespace brevix::app::testing
