/*
 * Keeps the event mask and waits for its events. waitCommEvent records the modem lines and error
 * counters as a baseline, then loops: it moves transfer data, checks whether the wait was ended,
 * compares the present state with the baseline, and sleeps in poll. Other threads end the wait by
 * changing counters in the shared state and signalling eventWake, and the loop notices this by
 * comparing the counters with its own copies.
 */
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

#include "platform/serial/port.h"
#include "platform/serial/port_state.h"

namespace brevix::platform::serial {

namespace {

// Modem lines and error counters are not signalled through poll: they are
// looked at this often while a wait watches them.
constexpr int kLineCheckMs = 10;

// EV_RXCHAR is left out because POLLIN wakes the poll for it.
constexpr std::uint32_t kPolledEvents =
    EV_TXEMPTY | EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR;

std::optional<int> modemLines(int fd) {
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) != 0) return std::nullopt;
  return lines;
}

// An empty member means the device could not give that reading; its events are then not reported
// during this wait.
struct EventBaseline {
  std::optional<int> lines;
  std::optional<LineCounters> counters;
};

std::uint32_t lineEvents(int before, int after) {
  // A change in either direction counts, whether the line rose or fell.
  const int changed = before ^ after;
  std::uint32_t events = 0;
  if (changed & TIOCM_CTS) events |= EV_CTS;
  if (changed & TIOCM_DSR) events |= EV_DSR;
  if (changed & TIOCM_CAR) events |= EV_RLSD;
  if (changed & TIOCM_RNG) events |= EV_RING;
  return events;
}

std::uint32_t counterEvents(const LineCounters& before, const LineCounters& after) {
  std::uint32_t events = 0;
  if (after.brk != before.brk) events |= EV_BREAK;
  // lineErrors also reports breaks, so they are masked out here: a break alone gives EV_BREAK
  // without EV_ERR.
  if (lineErrors(before, after) & ~CE_BREAK) events |= EV_ERR;
  return events;
}

// The events of `mask` that are there now.
Status currentEvents(PortState& s, std::uint32_t mask, const EventBaseline& base,
                     std::uint32_t& events) {
  events = 0;
  if (mask & EV_RXCHAR) {
    int waiting = 0;
    if (::ioctl(s.fd, FIONREAD, &waiting) != 0) return detail::fromErrno(errno);
    if (waiting > 0 || s.aheadCount > 0) events |= EV_RXCHAR;
  }
  if (mask & EV_TXEMPTY) {
    int queued = 0;
    if (::ioctl(s.fd, TIOCOUTQ, &queued) != 0) return detail::fromErrno(errno);
    // An empty kernel queue is not enough while a pending write still has bytes to hand over.
    if (queued == 0 && unsentBytes(s) == 0) events |= EV_TXEMPTY;
  }
  if (base.lines) {
    if (const auto lines = modemLines(s.fd)) events |= lineEvents(*base.lines, *lines);
  }
  if (base.counters) {
    if (const auto counters = readLineCounters(s.fd)) events |= counterEvents(*base.counters, *counters);
  }
  events &= mask;
  return Status::ok;
}

}  // namespace

Status Port::setCommMask(std::uint32_t mask) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  if (mask & ~kEventMaskBits) return detail::fail(Status::invalidArgument);
  s.eventMask = mask;
  // A count, not a comparison of masks, so setting the same mask again also ends a wait.
  ++s.maskChanges;
  s.eventWake.signal();
  return Status::ok;
}

Status Port::getCommMask(std::uint32_t& mask) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  mask = s.eventMask;
  return Status::ok;
}

Status Port::waitCommEvent(std::uint32_t& events, std::uint32_t waitMs) {
  events = 0;
  PortState& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  const std::uint32_t mask = s.eventMask;
  if (mask == 0) return detail::fail(Status::invalidArgument);
  if (s.eventWaiting) return detail::fail(Status::busy);
  s.eventWaiting = true;
  // Clears the flag on every return path. Declared after the lock, it is destroyed first, while
  // the mutex is still owned.
  struct Leave {
    PortState& s;
    ~Leave() { s.eventWaiting = false; }
  } leave{s};

  const std::uint64_t maskChanges = s.maskChanges;
  const std::uint64_t cancels = s.cancels;
  // Old wake signals are dropped after the counts are copied under the same lock, so a later
  // change still differs from the copies.
  s.eventWake.drain();
  const EventBaseline base{modemLines(s.fd), readLineCounters(s.fd)};
  const auto until = SteadyClock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    pumpBoth(s);
    if (!s.usable()) return detail::fail(Status::closed);
    if (s.cancels != cancels) return detail::fail(Status::cancelled);
    if (s.maskChanges != maskChanges) return Status::ok;
    if (Status st = currentEvents(s, mask, base, events); st != Status::ok) return st;
    // Tested before the deadline, so a waitMs of 0 still looks once.
    if (events != 0) return Status::ok;
    const auto now = SteadyClock::now();
    if (now >= until) return detail::fail(Status::timedOut);
    int timeout = pollTimeout(now, until);
    // With 500 ms left, a mask with EV_CTS sleeps at most 10 ms at a time, while EV_RXCHAR alone
    // may use the whole timeout.
    if (mask & kPolledEvents) timeout = std::min(timeout, kLineCheckMs);
    const short revents = pollReleased(s, lock, (mask & EV_RXCHAR) ? POLLIN : 0,
                                       s.eventWake, timeout);
    // If the port is no longer usable, the loop goes round once more and returns closed instead.
    if ((revents & (POLLHUP | POLLERR)) && s.usable()) return detail::fail(Status::disconnected);
  }
}

}  // namespace brevix::platform::serial
