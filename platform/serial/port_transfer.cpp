/*
 * Runs one transfer per direction. A start fills the direction's slot and pumps once, so the
 * transfer may end within that call; otherwise it stays pending, and awaitSlot drives it by turns
 * of pumping and polling. No thread is started here, so waiting for the result is also what moves
 * the data. The slot keeps the caller's pointer, not a copy, so the buffer must stay valid until
 * the transfer ends. The blocking calls are a start plus a bounded wait that cancels what is left.
 */
#include <poll.h>

#include <algorithm>

#include "platform/serial/port.h"
#include "platform/serial/port_state.h"

namespace brevix::platform::serial {

namespace {

// Longer totals are as good as none and would overflow the clock.
constexpr std::uint64_t kLongestTotalMs = 1'000'000'000'000ull;

// The cap is 10^18 ns, which leaves room in a signed 64-bit nanosecond count (about 9.2 * 10^18).
SteadyClock::time_point after(SteadyClock::time_point start, std::uint64_t ms) {
  return start + std::chrono::milliseconds(std::min(ms, kLongestTotalMs));
}

// When the running transfer could next end without data moving.
std::optional<SteadyClock::time_point> nextDeadline(const TransferSlot& slot, bool read,
                                                    SteadyClock::time_point now) {
  // A write's deadline is fixed at its start; a read's is worked out again each time, as it can
  // depend on the last byte.
  if (!read) return slot.deadline;
  auto elapsed = [&](SteadyClock::time_point from) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count());
  };
  std::optional<std::uint64_t> sinceLast;
  if (slot.lastByte) sinceLast = elapsed(*slot.lastByte);
  const auto ms = readNextDeadlineMs(slot.rule, elapsed(slot.started), sinceLast);
  if (!ms) return std::nullopt;
  // The rule answers with a distance from now, not from the start of the read.
  return after(now, *ms);
}

void pump(PortState& s, bool read, bool probeHangUp) {
  read ? pumpRead(s, probeHangUp) : pumpWrite(s);
}

Transfer outcome(const TransferSlot& slot) {
  if (slot.phase == TransferSlot::Phase::finished) return {slot.result, slot.done};
  return {Status::pending, slot.done};
}

// Waits (bounded) until the transfer ends; {incomplete, count} when it runs on.
// `justStarted`: the start has just moved what it could, so the first look
// goes straight to the wait.
Transfer awaitSlot(PortState& s, std::unique_lock<std::mutex>& lock, bool read,
                   std::uint32_t waitMs, bool justStarted = false) {
  TransferSlot& slot = s.slot(read);
  // Fixed once, so wake-ups and arriving data do not extend the wait.
  const SteadyClock::time_point until = after(SteadyClock::now(), waitMs);
  // Without a poll to follow, the pump itself must tell a hang-up.
  bool probeHangUp = waitMs == 0;
  for (;;) {
    // Idle means that nothing was ever started in this direction. A finished slot is not reset
    // here, so its result can be asked for again.
    if (slot.phase == TransferSlot::Phase::idle) return {detail::fail(Status::invalidArgument), 0};
    // On an unusable port pollReleased returns without sleeping, so a transfer left pending would
    // keep this loop spinning until `until`.
    if (!s.usable() && slot.phase == TransferSlot::Phase::pending) finish(slot, Status::closed);
    if (!justStarted) pump(s, read, probeHangUp);
    justStarted = false;
    if (slot.phase == TransferSlot::Phase::finished) return outcome(slot);
    const SteadyClock::time_point now = SteadyClock::now();
    // Tested after the pump, so even a wait of 0 gets one attempt to move data. The transfer stays
    // pending and can be waited for again.
    if (now >= until) return {detail::fail(Status::incomplete), slot.done};
    const auto deadline = nextDeadline(slot, read, now);
    // Sleeps to the nearer limit: with 50 ms left for the transfer and 200 ms for the wait, the
    // poll lasts at most 50 ms and the next pump ends the transfer.
    const int timeout = pollTimeout(now, deadline ? std::min(*deadline, until) : until);
    // A hang-up wakes the poll; the next pump sees it and ends the transfer.
    const short revents = pollReleased(s, lock, read ? POLLIN : POLLOUT, slot.wake, timeout);
    probeHangUp = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
}

}  // namespace

Transfer Port::startRead(void* buffer, std::uint32_t size) {
  return startRead(buffer, size, std::nullopt);
}

Transfer Port::startRead(void* buffer, std::uint32_t size, const COMMTIMEOUTS& timeouts) {
  if (readTimeoutsInvalid(timeouts)) return {detail::fail(Status::invalidArgument), 0};
  // The explicit optional selects the overload that does the work; passing `timeouts` as it is
  // would call this function again without end.
  return startRead(buffer, size, std::optional<COMMTIMEOUTS>(timeouts));
}

Transfer Port::startRead(void* buffer, std::uint32_t size,
                         const std::optional<COMMTIMEOUTS>& own) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return {detail::fail(Status::closed), 0};
  if (buffer == nullptr && size > 0) return {detail::fail(Status::invalidArgument), 0};
  TransferSlot& slot = s.reading;
  // Only a pending read blocks a new one; a finished one is overwritten, along with any result not
  // yet collected.
  if (slot.phase == TransferSlot::Phase::pending) return {detail::fail(Status::busy), 0};
  // Clears the signal of the previous transfer's end, which would otherwise wake the first poll of
  // this one at once.
  slot.wake.drain();
  slot.phase = TransferSlot::Phase::pending;
  slot.into = static_cast<std::uint8_t*>(buffer);
  slot.size = size;
  slot.done = 0;
  slot.started = SteadyClock::now();
  slot.lastByte.reset();
  // A copy, so setCommTimeouts cannot alter a running read; runningTimeouts reports this copy.
  slot.timeouts = own.value_or(s.timeouts);
  slot.rule = readRule(slot.timeouts, size);
  // A hang-up shows at the first wait for the result; a read that returns
  // at once has no such wait.
  pumpRead(s, slot.rule.mode == ReadRule::Mode::returnAtOnce);
  return outcome(slot);
}

Transfer Port::startWrite(const void* buffer, std::uint32_t size) {
  return startWrite(buffer, size, std::nullopt);
}

Transfer Port::startWrite(const void* buffer, std::uint32_t size, const COMMTIMEOUTS& timeouts) {
  return startWrite(buffer, size, std::optional<COMMTIMEOUTS>(timeouts));
}

Transfer Port::startWrite(const void* buffer, std::uint32_t size,
                          const std::optional<COMMTIMEOUTS>& own) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return {detail::fail(Status::closed), 0};
  if (buffer == nullptr && size > 0) return {detail::fail(Status::invalidArgument), 0};
  TransferSlot& slot = s.writing;
  if (slot.phase == TransferSlot::Phase::pending) return {detail::fail(Status::busy), 0};
  slot.wake.drain();
  slot.phase = TransferSlot::Phase::pending;
  slot.from = static_cast<const std::uint8_t*>(buffer);
  slot.size = size;
  slot.done = 0;
  slot.started = SteadyClock::now();
  slot.deadline.reset();
  slot.timeouts = own.value_or(s.timeouts);
  // Set before the pump, which checks the deadline. Without a total the write has none and runs
  // until it completes, fails or is cancelled.
  if (const auto total = writeTotalMs(slot.timeouts, size)) {
    slot.deadline = after(slot.started, *total);
  }
  pumpWrite(s);
  return outcome(slot);
}

Transfer Port::transferResult(Direction direction, std::uint32_t waitMs) {
  PortState& s = *state_;
  std::unique_lock lock(s.mutex);
  return awaitSlot(s, lock, direction == Direction::read, waitMs);
}

Status Port::runningTimeouts(Direction direction, COMMTIMEOUTS& timeouts) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  const TransferSlot& slot = s.slot(direction == Direction::read);
  // A transfer that has ended is refused too, even if its result has not been collected.
  if (!s.usable() || slot.phase != TransferSlot::Phase::pending) {
    return detail::fail(Status::invalidArgument);
  }
  timeouts = slot.timeouts;
  return Status::ok;
}

Status Port::cancelIo() {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  for (TransferSlot* slot : {&s.reading, &s.writing}) {
    // The count of bytes already moved stays in the slot, and the signal wakes a thread that is
    // waiting for the result.
    if (slot->phase == TransferSlot::Phase::pending) finish(*slot, Status::cancelled);
  }
  ++s.cancels;
  s.eventWake.signal();
  return Status::ok;
}

Transfer Port::finishBlocking(Direction direction, Transfer started, std::uint32_t maxWaitMs) {
  if (started.status != Status::pending) return started;
  PortState& s = *state_;
  std::unique_lock lock(s.mutex);
  const bool read = direction == Direction::read;
  // The mutex was free since the start, so another thread may have cancelled the transfer
  // meanwhile; awaitSlot checks the phase before it polls.
  const Transfer result = awaitSlot(s, lock, read, maxWaitMs, true);
  if (result.status != Status::incomplete) return result;
  // The caller may drop its buffer after this return, so the slot must not stay pending or a later
  // pump would use it. The mutex is held since awaitSlot's last look, so the count is still exact.
  // The slot records cancelled while the caller gets timedOut.
  finish(s.slot(read), Status::cancelled);
  return {detail::fail(Status::timedOut), result.count};
}

Transfer Port::read(void* buffer, std::uint32_t size, std::uint32_t maxWaitMs) {
  return finishBlocking(Direction::read, startRead(buffer, size), maxWaitMs);
}

Transfer Port::write(const void* buffer, std::uint32_t size, std::uint32_t maxWaitMs) {
  return finishBlocking(Direction::write, startWrite(buffer, size), maxWaitMs);
}

Transfer Port::read(void* buffer, std::uint32_t size, const COMMTIMEOUTS& timeouts,
                    std::uint32_t maxWaitMs) {
  return finishBlocking(Direction::read, startRead(buffer, size, timeouts), maxWaitMs);
}

// The two limits end differently: if the timeouts give a total of 100 ms and maxWaitMs is 500, a
// stalled write ends as ok with a short count; with the values swapped it ends as timedOut.
Transfer Port::write(const void* buffer, std::uint32_t size, const COMMTIMEOUTS& timeouts,
                     std::uint32_t maxWaitMs) {
  return finishBlocking(Direction::write, startWrite(buffer, size, timeouts), maxWaitMs);
}

}  // namespace brevix::platform::serial
