/*
 * Moves bytes between the device and the pending transfers, and waits for the device without
 * holding the mutex. The pumps advance a slot as far as the device allows and finish it when it is
 * complete, out of time or failed; pollReleased sleeps until the port is ready or a wake is
 * signalled, and the caller then pumps again. Read-ahead bytes are older than those still in the
 * device, so they are handed out first to keep the order.
 */
#include "platform/serial/port_state.h"

#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/serial/constants.h"

namespace brevix::platform::serial {

namespace {

// Whole milliseconds, rounded down: 1.9 ms counts as 1. `from` must not be later than `now`, or
// the cast turns a negative span into a huge one.
std::uint64_t msSince(SteadyClock::time_point from, SteadyClock::time_point now) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count());
}

std::optional<std::uint64_t> msSince(const std::optional<SteadyClock::time_point>& from,
                                     SteadyClock::time_point now) {
  if (!from) return std::nullopt;
  return msSince(*from, now);
}

}  // namespace

std::optional<LineCounters> readLineCounters(int fd) {
  serial_icounter_struct counts{};
  if (::ioctl(fd, TIOCGICOUNT, &counts) != 0) return std::nullopt;
  LineCounters result;
  result.frame = static_cast<std::uint32_t>(counts.frame);
  result.overrun = static_cast<std::uint32_t>(counts.overrun);
  result.parity = static_cast<std::uint32_t>(counts.parity);
  result.brk = static_cast<std::uint32_t>(counts.brk);
  result.bufferOverrun = static_cast<std::uint32_t>(counts.buf_overrun);
  return result;
}

// Tests for a difference, not for growth, so a counter that wraps round to a smaller value still
// counts as moved.
std::uint32_t lineErrors(const LineCounters& before, const LineCounters& after) {
  std::uint32_t flags = 0;
  if (after.bufferOverrun != before.bufferOverrun) flags |= CE_RXOVER;
  if (after.overrun != before.overrun) flags |= CE_OVERRUN;
  if (after.parity != before.parity) flags |= CE_RXPARITY;
  if (after.frame != before.frame) flags |= CE_FRAME;
  if (after.brk != before.brk) flags |= CE_BREAK;
  return flags;
}

void finish(TransferSlot& slot, Status status) {
  slot.phase = TransferSlot::Phase::finished;
  slot.result = status;
  slot.wake.signal();
}

bool hungUp(int fd) {
  // No events are requested: poll reports hang-up, error and invalid descriptor regardless, and
  // the zero time-out makes it return at once.
  pollfd probe{fd, 0, 0};
  return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

namespace {

// Moves read-ahead bytes into the running read; false when there were none.
bool takeAhead(PortState& state, TransferSlot& slot) {
  if (state.aheadCount == 0) return false;
  const std::uint32_t n = std::min(state.aheadCount, slot.size - slot.done);
  std::memcpy(slot.into + slot.done, state.ahead.data() + state.aheadBegin, n);
  slot.done += n;
  state.aheadBegin += n;
  state.aheadCount -= n;
  if (state.aheadCount == 0) state.aheadBegin = 0;
  return true;
}

// One read from the device into the running read: straight into the
// caller's buffer when it needs a read-ahead's worth or more, else through
// the read-ahead (which is empty then). What read() returned, and in
// `emptied` whether the device gave less than was asked: it has nothing
// more now, and asking again at once would only cost a call.
ssize_t readDevice(PortState& state, TransferSlot& slot, bool& emptied) {
  const std::uint32_t need = slot.size - slot.done;
  const bool direct = need >= PortState::kReadAhead;
  // A read that needs 10 bytes asks for 4096; if 50 arrive, takeAhead delivers 10 and leaves 40
  // for the next read.
  const std::size_t asked = direct ? need : state.ahead.size();
  const ssize_t got = ::read(state.fd, direct ? slot.into + slot.done : state.ahead.data(), asked);
  emptied = got >= 0 && static_cast<std::size_t>(got) < asked;
  if (got <= 0) return got;
  if (direct) {
    slot.done += static_cast<std::uint32_t>(got);
  } else {
    state.aheadBegin = 0;
    state.aheadCount = static_cast<std::uint32_t>(got);
    takeAhead(state, slot);
  }
  return got;
}

}  // namespace

void pumpRead(PortState& state, bool probeHangUp) {
  TransferSlot& slot = state.reading;
  // Makes a pump harmless in any other phase, so callers need not check before calling.
  if (slot.phase != TransferSlot::Phase::pending || state.fd < 0) return;
  const SteadyClock::time_point now = SteadyClock::now();
  while (slot.done < slot.size) {
    if (takeAhead(state, slot)) {
      slot.lastByte = now;
      continue;
    }
    bool emptied = false;
    const ssize_t got = readDevice(state, slot, emptied);
    if (got > 0) {
      slot.lastByte = now;
      // The device has just run dry, so go on to the end-of-read test rather than ask again.
      if (emptied) break;
      continue;
    }
    // In raw mode (VMIN 0, VTIME 0) an empty queue reads as 0, like a hang-up.
    if (got == 0) {
      if (probeHangUp && hungUp(state.fd)) {
        // Bytes that arrived before the hang-up stay counted in slot.done.
        return finish(slot, detail::fail(Status::disconnected));
      }
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) break;
    return finish(slot, detail::fromErrno(errno));
  }
  // Reached with a full buffer or no more data for now. The time since the last byte is empty
  // until a first one has come, which is different from zero.
  if (readEnds(slot.rule, slot.size, slot.done, msSince(slot.started, now),
               msSince(slot.lastByte, now))) {
    finish(slot, Status::ok);
  }
}

void pumpWrite(PortState& state) {
  TransferSlot& slot = state.writing;
  if (slot.phase != TransferSlot::Phase::pending || state.fd < 0) return;
  while (slot.done < slot.size) {
    const ssize_t put = ::write(state.fd, slot.from + slot.done, slot.size - slot.done);
    if (put > 0) {
      slot.done += static_cast<std::uint32_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A result of 0 is tested first because errno is only meaningful after a failure.
    if (put == 0 || errno == EAGAIN) break;
    return finish(slot, detail::fromErrno(errno));
  }
  // Running out of time is not an error: with 60 of 100 bytes taken at the deadline, the write
  // ends as ok with a count of 60. A write of size 0 ends here on its first pump.
  if (slot.done == slot.size || (slot.deadline && SteadyClock::now() >= *slot.deadline)) {
    finish(slot, Status::ok);
  }
}

std::uint32_t unsentBytes(const PortState& state) {
  const TransferSlot& slot = state.writing;
  return slot.phase == TransferSlot::Phase::pending ? slot.size - slot.done : 0;
}

short pollReleased(PortState& state, std::unique_lock<std::mutex>& lock, short events,
                   WakeFd& wake, int timeoutMs) {
  if (!state.usable()) return POLLNVAL;
  pollfd fds[2] = {{state.fd, events, 0}, {wake.fd(), POLLIN, 0}};
  // Counted before the mutex is released, so that close() sees this thread and holds back closing
  // the descriptor, for a bounded time, while the poll still uses it.
  ++state.waiters;
  wake.enterPoll();
  lock.unlock();
  const int ready = ::poll(fds, 2, timeoutMs);
  lock.lock();
  wake.leavePoll();
  --state.waiters;
  if (state.closing) state.waitersLeft.notify_all();
  // A wake signal, a time-out and an interrupted poll all give 0, so the caller must look at the
  // state again to learn what happened.
  return ready > 0 ? fds[0].revents : 0;
}

int pollTimeout(SteadyClock::time_point now, SteadyClock::time_point until) {
  if (until <= now) return 0;
  // Rounding down would turn a remaining 0.3 ms into 0 and make the caller spin until the
  // deadline; rounded up, it sleeps 1 ms. A wait beyond INT_MAX ms returns early, and the caller
  // has to loop.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace brevix::platform::serial
