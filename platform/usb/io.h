// Handles on device interfaces and pipes, and overlapped requests on them:
// device I/O control, bulk reads and writes. A request either ends at
// once (the call returns its result) or is left running (ERROR_IO_PENDING);
// the caller then waits on its event or in getOverlappedResult, both
// bounded and measured on the process clock, and cancels what it no longer
// waits for.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/sync.h"
#include "platform/usb/codes.h"
#include "platform/usb/request.h"

namespace brevix::platform::usb {

// The caller's record of one request at a time.
class Overlapped {
 public:
  Overlapped() = default;
  explicit Overlapped(platform::Event* event) : event(event) {}
  // Cancels a request still running: its buffers are about to go away.
  ~Overlapped();
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;

  // Optional: reset when a request starts, set when it ends.
  platform::Event* event = nullptr;

 private:
  friend struct OverlappedAccess;
  std::shared_ptr<Request> request_;
};

// Opens a device path, or a device path with "\PIPEnn" appended, for
// `access` (GENERIC_READ, GENERIC_WRITE or both). Sharing is always
// allowed. INVALID_HANDLE_VALUE on failure, the reason in *error.
Handle createFile(std::string_view path, std::uint32_t access, std::uint32_t* error = nullptr);
// Cancels the handle's running requests; false for an unknown handle.
bool closeHandle(Handle handle);

// The three requests return ERROR_SUCCESS (ended at once, successfully),
// ERROR_IO_PENDING (running), or why they failed. `overlapped` must not
// hold a running request (ERROR_INVALID_PARAMETER). The buffers must stay
// valid until the request ends or is cancelled.
std::uint32_t deviceIoControl(Handle handle, std::uint32_t code, const void* input,
                              std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                              Overlapped& overlapped);
// Needs GENERIC_READ on a pipe handle.
std::uint32_t readFile(Handle handle, void* buffer, std::uint32_t length, Overlapped& overlapped);
// Needs GENERIC_WRITE on a pipe handle.
std::uint32_t writeFile(Handle handle, const void* buffer, std::uint32_t length,
                        Overlapped& overlapped);

// The result of the record's request: its error (ERROR_SUCCESS when it
// succeeded) with the bytes it moved, or ERROR_IO_INCOMPLETE while it is
// still running after waiting up to `waitMs` ticks. ERROR_INVALID_PARAMETER
// for a record that never started a request.
std::uint32_t getOverlappedResult(Overlapped& overlapped, std::uint32_t& transferred,
                                  std::uint32_t waitMs = 0);

// Ends every running request of the handle with ERROR_OPERATION_ABORTED;
// none of them touches its buffers afterwards. ERROR_INVALID_HANDLE for an
// unknown handle.
std::uint32_t cancelIo(Handle handle);

}  // namespace brevix::platform::usb
