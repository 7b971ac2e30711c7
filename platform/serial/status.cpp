/*
 * Turns errno values into the API's Status and keeps the raw number for a later lastOsError on the
 * same thread. fromErrno serves failures that have an errno behind them, fail those that have
 * none, and both overwrite the stored number.
 */
#include "platform/serial/status.h"

#include <cerrno>

namespace brevix::platform::serial {

namespace {
thread_local int threadOsError = 0;
}  // namespace

const char* statusText(Status status) {
  switch (status) {
    case Status::ok: return "ok";
    case Status::pending: return "pending";
    case Status::incomplete: return "incomplete";
    case Status::timedOut: return "timed out";
    case Status::cancelled: return "cancelled";
    case Status::disconnected: return "disconnected";
    case Status::closed: return "closed";
    case Status::badName: return "not a port name";
    case Status::badMapEntry: return "bad device map entry";
    case Status::notFound: return "no such device";
    case Status::accessDenied: return "access denied";
    case Status::busy: return "busy";
    case Status::notAPort: return "not a serial port";
    case Status::invalidArgument: return "invalid argument";
    case Status::unsupported: return "not supported";
    case Status::failed: return "failed";
  }
  // Reached only by a value outside the enum, since every enumerator returns above.
  return "unknown";
}

int lastOsError() { return threadOsError; }

namespace detail {

Status fromErrno(int error) {
  // Stored before the mapping, which is lossy: EIO and ENODEV both become disconnected, and only
  // the stored number still tells them apart.
  threadOsError = error;
  switch (error) {
    case EIO:
    case ENXIO:
    case ENODEV:
      return Status::disconnected;
    case ENOTTY:
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
      return Status::unsupported;
    case EACCES:
    case EPERM:
      return Status::accessDenied;
    case EBUSY:
    case EAGAIN:
      return Status::busy;
    case ENOENT:
      return Status::notFound;
    default:
      return Status::failed;
  }
}

Status fail(Status status) {
  // Without this reset, lastOsError would report the errno of an earlier, unrelated failure.
  threadOsError = 0;
  return status;
}

}  // namespace detail

}  // namespace brevix::platform::serial
