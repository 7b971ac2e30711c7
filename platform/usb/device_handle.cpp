// The C calls on the handles that libcomm hands out to its callers.
#include "platform/usb/device_handle.h"

#include "platform/storage/storage.h"
#include "platform/sync.h"
#include "platform/usb/codes.h"
#include "platform/usb/io.h"

namespace brevix::platform::usb {

// C callers see the macros while the code below returns the enumerators unconverted, so the two
// sets of numbers must agree.
static_assert(BREVIX_ERROR_SUCCESS == ERROR_SUCCESS &&
              BREVIX_ERROR_INVALID_FUNCTION == ERROR_INVALID_FUNCTION &&
              BREVIX_ERROR_INVALID_HANDLE == ERROR_INVALID_HANDLE &&
              BREVIX_ERROR_GEN_FAILURE == ERROR_GEN_FAILURE &&
              BREVIX_ERROR_INVALID_PARAMETER == ERROR_INVALID_PARAMETER &&
              BREVIX_ERROR_SEM_TIMEOUT == ERROR_SEM_TIMEOUT);

namespace {

// Makes an overlapped request synchronous: starts it, then waits up to timeoutMs for its result.
std::uint32_t InterfaceIoControl(Handle handle, std::uint32_t code, const void* input,
                                 std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                                 std::uint32_t* returned, std::uint32_t timeoutMs) {
  // Must be declared before the record: locals are destroyed in reverse order, so the request is
  // cancelled while the event it points to still exists.
  platform::Event done(platform::EventReset::manual);
  // Cancels a request still running when it goes, before the caller's
  // buffers do.
  Overlapped overlapped(&done);
  const std::uint32_t started =
      deviceIoControl(handle, code, input, inputSize, output, outputSize, overlapped);
  // Any other code means that nothing is left to wait for. After ERROR_SUCCESS the request has
  // already ended, and the wait below just fetches its byte count.
  if (started != ERROR_SUCCESS && started != ERROR_IO_PENDING) return started;
  std::uint32_t moved = 0;
  const std::uint32_t result = getOverlappedResult(overlapped, moved, timeoutMs);
  // Still running after the wait is a time-out to the caller; returning destroys the record, which
  // cancels the request.
  if (result == ERROR_IO_INCOMPLETE) return ERROR_SEM_TIMEOUT;
  // On failure the caller's count keeps the 0 that the entry point stored.
  if (result == ERROR_SUCCESS && returned != nullptr) *returned = moved;
  return result;
}

}  // namespace

}  // namespace brevix::platform::usb

extern "C" uint32_t BrevixDeviceIoControl(intptr_t handle, uint32_t code, const void* input,
                                          uint32_t inputSize, void* output, uint32_t outputSize,
                                          uint32_t* returned, uint32_t timeoutMs) {
  namespace usb = brevix::platform::usb;
  namespace storage = brevix::platform::storage;
  // A C caller cannot handle a C++ exception, so none may leave this function.
  try {
    if (returned != nullptr) *returned = 0;
    // A volume answers at once; any other handle is a device interface's.
    const std::uint32_t volume =
        storage::volumeIoControl(handle, code, input, inputSize, output, outputSize, returned);
    // ERROR_INVALID_HANDLE here means "not a volume" and passes the handle on; any other result,
    // success or failure, is final.
    if (volume != usb::ERROR_INVALID_HANDLE) return volume;
    return usb::InterfaceIoControl(handle, code, input, inputSize, output, outputSize, returned,
                                   timeoutMs);
  } catch (...) {
    return usb::ERROR_NOT_ENOUGH_MEMORY;
  }
}
