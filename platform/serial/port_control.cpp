/*
 * Carries out the port's immediate control calls: purges, error and queue reports, breaks, modem
 * lines and single urgent bytes. Each public method locks the port's mutex and checks usable()
 * before it touches the descriptor, and failed system calls are turned into a Status from errno.
 * The two error calls pump both transfers first and share one counter baseline, so an error
 * reported by one is not reported again by the other. Break state is shared too, between the break
 * methods and the escape codes.
 */
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/serial/port.h"
#include "platform/serial/port_state.h"

namespace brevix::platform::serial {

namespace {

constexpr std::uint32_t kPurgeBits = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// Takes the result of the call directly, so that nothing can overwrite errno before it is read.
Status ioctlStatus(int result) { return result == 0 ? Status::ok : detail::fromErrno(errno); }

Status modemLine(int fd, int line, bool on) {
  return ioctlStatus(::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line));
}

// A transfer that has already ended keeps its status and count for later transferResult calls.
void abortTransfer(TransferSlot& slot) {
  if (slot.phase == TransferSlot::Phase::pending) finish(slot, Status::cancelled);
}

Status queueCount(int fd, unsigned long request, std::uint32_t& count) {
  int value = 0;
  if (::ioctl(fd, request, &value) != 0) return detail::fromErrno(errno);
  count = value > 0 ? static_cast<std::uint32_t>(value) : 0;
  return Status::ok;
}

// The errors the driver counted since the last look. A driver that kept no
// counters at open (a pty) keeps none later.
std::uint32_t takeLineErrors(PortState& s) {
  if (!s.errorBase) return 0;
  const auto now = readLineCounters(s.fd);
  // A failed reading leaves the baseline alone, so the errors counted meanwhile show up at the
  // next reading that works.
  if (!now) return 0;
  const std::uint32_t flags = lineErrors(*s.errorBase, *now);
  s.errorBase = now;
  return flags;
}

Status setBreak(PortState& s, bool on) {
  // Until the line has said otherwise, a break may be on.
  s.breakMayBeOn = true;
  const Status status = ioctlStatus(::ioctl(s.fd, on ? TIOCSBRK : TIOCCBRK));
  if (status == Status::ok) s.breakMayBeOn = on;
  return status;
}

}  // namespace

Status Port::purgeComm(std::uint32_t flags) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  // Unknown bits are refused before any part of the purge is done.
  if (flags & ~kPurgeBits) return detail::fail(Status::invalidArgument);
  if (flags & PURGE_TXABORT) abortTransfer(s.writing);
  if (flags & PURGE_RXABORT) abortTransfer(s.reading);
  // This drops only what the kernel holds: without PURGE_TXABORT a pending write keeps its unsent
  // rest. A failure here returns before the input is cleared, but aborts already made stand.
  if ((flags & PURGE_TXCLEAR) && ::tcflush(s.fd, TCOFLUSH) != 0) return detail::fromErrno(errno);
  if (flags & PURGE_RXCLEAR) {
    // These bytes have already left the kernel queue, so tcflush alone would let old input survive
    // the purge.
    s.aheadBegin = 0;
    s.aheadCount = 0;
    if (::tcflush(s.fd, TCIFLUSH) != 0) return detail::fromErrno(errno);
  }
  return Status::ok;
}

Status Port::clearCommError(std::uint32_t* errors, COMSTAT* status) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  pumpBoth(s);
  // The input count also tells whether the device is still there; the
  // output count only when wanted.
  COMSTAT counts{};
  if (Status st = queueCount(s.fd, FIONREAD, counts.cbInQue); st != Status::ok) return st;
  // The caller sees one input queue: 5 bytes in the kernel and 3 held ahead give 8.
  counts.cbInQue += s.aheadCount;
  if (status != nullptr) {
    if (Status st = queueCount(s.fd, TIOCOUTQ, counts.cbOutQue); st != Status::ok) return st;
    counts.cbOutQue += unsentBytes(s);
    *status = counts;
  }
  // Taken only after the queue calls have succeeded, so an early return loses no errors. A null
  // `errors` still clears them.
  const std::uint32_t flags = takeLineErrors(s);
  if (errors) *errors = flags;
  return Status::ok;
}

Status Port::clearLineErrors(std::uint32_t& errors) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  pumpBoth(s);
  errors = takeLineErrors(s);
  return Status::ok;
}

Status Port::setCommBreak() {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  return setBreak(s, true);
}

Status Port::clearCommBreak() {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  // Every transfer clears the break twice; the line is only asked when a
  // break may be on.
  if (!s.breakMayBeOn) return Status::ok;
  return setBreak(s, false);
}

Status Port::escapeCommFunction(std::uint32_t function) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  switch (function) {
    case SETXOFF: return ioctlStatus(::tcflow(s.fd, TCOOFF));
    case SETXON: return ioctlStatus(::tcflow(s.fd, TCOON));
    case SETRTS: return modemLine(s.fd, TIOCM_RTS, true);
    case CLRRTS: return modemLine(s.fd, TIOCM_RTS, false);
    case SETDTR: return modemLine(s.fd, TIOCM_DTR, true);
    case CLRDTR: return modemLine(s.fd, TIOCM_DTR, false);
    case RESETDEV: return detail::fail(Status::unsupported);
    case SETBREAK: return setBreak(s, true);
    // Unlike clearCommBreak, this asks the line even when no break is thought to be on.
    case CLRBREAK: return setBreak(s, false);
    default: return detail::fail(Status::invalidArgument);
  }
}

Status Port::transmitCommChar(char c) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  for (;;) {
    // Written straight to the descriptor without pumping, so the byte passes a pending write's
    // unsent rest but follows what the kernel has already queued.
    const ssize_t put = ::write(s.fd, &c, 1);
    if (put == 1) return Status::ok;
    if (put < 0 && errno == EINTR) continue;
    return put == 0 ? detail::fail(Status::busy) : detail::fromErrno(errno);
  }
}

}  // namespace brevix::platform::serial
