// One error model for the whole serial API: every call returns a Status;
// the errno behind a failure stays readable on the calling thread.
#pragma once

#include <cstdint>

namespace brevix::platform::serial {

enum class Status {
  ok,
  pending,          // a transfer started and goes on in the background
  incomplete,       // a transfer's result was asked for before it ended
  timedOut,         // a bounded wait ran out first
  cancelled,        // cancelIo, an abort purge or close ended the transfer or wait
  disconnected,     // the device went away or the other end hung up
  closed,           // the port is closed
  badName,          // not a port name "COMn" with n from 1 to 256
  badMapEntry,      // the device map names no absolute path for the port
  notFound,         // no device behind the path
  accessDenied,
  busy,             // held by another open, or a transfer of that kind is running
  notAPort,         // the path is not a terminal device
  invalidArgument,
  unsupported,      // the device or Linux lacks the function (modem lines of a pty, a baud rate)
  failed,           // any other OS error
};

const char* statusText(Status status);

// errno of the calling thread's last failed serial call (0 when the failure
// had no OS error behind it).
int lastOsError();

// Result of a transfer: its status and the bytes moved so far.
struct Transfer {
  Status status;
  std::uint32_t count;
};

namespace detail {
// Records `error` as the thread's last OS error and maps it to a Status.
Status fromErrno(int error);
Status fail(Status status);  // a failure without an OS error
}  // namespace detail

}  // namespace brevix::platform::serial
