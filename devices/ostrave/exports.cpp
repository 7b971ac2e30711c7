// The eleven exported functions: argument checks, then the open session.
// Nothing may throw out of them.
#include "devices/ostrave/ostrave.h"

#include <cstdint>

#include "devices/ostrave/device_library.h"

namespace {

using brevix::ostrave::deviceLibrary;
using brevix::ostrave::Session;

template <typename Action>
int guarded(Action action) {
  try {
    return action();
  } catch (...) {
    return 0;
  }
}

bool validCount(int count) { return count >= 0 && count <= OSTRAVE_MAX_TRANSFER; }

}  // namespace

extern "C" {

int XB90T4Enum(void) {
  return guarded([] { return deviceLibrary().enumerate(); });
}

int XB90T4Open(int index) {
  try {
    return deviceLibrary().open(index);
  } catch (...) {
    return -1;
  }
}

int XB90T4UsbSelfTest(int handle) {
  return guarded([&] {
    return deviceLibrary().withSession(handle, [](Session& s) { return s.selfTest(); });
  });
}

int XB90T4Close(int handle) {
  return guarded([&] { return deviceLibrary().close(handle) ? 1 : 0; });
}

int XB90T4SetFlashInfo(int handle, int family, int size) {
  return guarded([&] {
    return deviceLibrary().withSession(handle,
                                       [&](Session& s) { return s.setFlashInfo(family, size); });
  });
}

int XB90T4SetWriteTime(int handle, int write_time) {
  return guarded([&] {
    return deviceLibrary().withSession(handle,
                                       [&](Session& s) { return s.setWriteTime(write_time); });
  });
}

int XB90T4GetFlashInfo(int handle, int* family, int* size_code) {
  if (family != nullptr) *family = 0;
  if (size_code != nullptr) *size_code = 0;
  if (family == nullptr || size_code == nullptr) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      int f = 0;
      int code = 0;
      if (!s.getFlashInfo(f, code)) return false;
      *family = f;
      *size_code = code;
      return true;
    });
  });
}

int XB90T4InitFlash(int handle) {
  return guarded([&] {
    return deviceLibrary().withSession(handle, [](Session& s) { return s.initFlash(); });
  });
}

int XB90T4Program(int handle, const unsigned char* buffer, int count, unsigned int address,
                  int* written) {
  if (written == nullptr) return 0;
  *written = 0;
  if (buffer == nullptr || !validCount(count)) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      int n = 0;
      if (!s.program(address, buffer, count, n)) return false;
      *written = n;
      return true;
    });
  });
}

int XB90T4Read(int handle, unsigned char* buffer, int count, unsigned int address,
               int* bytes_read) {
  if (bytes_read == nullptr) return 0;
  *bytes_read = 0;
  if (buffer == nullptr || !validCount(count)) return 0;
  return guarded([&] {
    return deviceLibrary().withSession(handle, [&](Session& s) {
      int n = 0;
      if (!s.read(address, buffer, count, n)) return false;
      *bytes_read = n;
      return true;
    });
  });
}

int XB90T4SetBP1(void) { return 1; }

}  // extern "C"
