/*
 * Reads and changes the settings of an open port, with the state's mutex held for the whole of
 * each call. Line settings live in two places: the device's termios, and the shadow DCB, which
 * setCommState replaces and which getCommState hands to describeLine along with the termios.
 * Timeouts and queue sizes are only stored in the state; a transfer copies the timeouts when it
 * starts, so a change here leaves a running one alone.
 */
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "platform/serial/line_settings.h"
#include "platform/serial/port.h"
#include "platform/serial/port_state.h"

namespace brevix::platform::serial {

namespace {

// Best effort: a device without modem lines (a pty) keeps the settings.
void setModemLine(int fd, int line, bool on) {
  ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

// Any control mode other than DISABLE raises the line, handshake modes included.
void applyModemLines(int fd, const DCB& dcb) {
  setModemLine(fd, TIOCM_DTR, dcb.fDtrControl != DTR_CONTROL_DISABLE);
  setModemLine(fd, TIOCM_RTS, dcb.fRtsControl != RTS_CONTROL_DISABLE);
}

}  // namespace

Status Port::getCommState(DCB& dcb) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  termios tio{};
  if (::tcgetattr(s.fd, &tio) != 0) return detail::fromErrno(errno);
  dcb = describeLine(tio, s.shadow);
  return Status::ok;
}

Status Port::setCommState(const DCB& dcb) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  termios tio{};
  if (::tcgetattr(s.fd, &tio) != 0) return detail::fromErrno(errno);
  // The edit is made on a local copy, so a refused DCB leaves both the device and the shadow as
  // they were.
  if (Status status = applyDcb(dcb, tio); status != Status::ok) return status;
  if (::tcsetattr(s.fd, TCSANOW, &tio) != 0) return detail::fromErrno(errno);
  applyModemLines(s.fd, dcb);
  // Reached only after tcsetattr succeeded; stored earlier, a failed change would show up in
  // baudRate().
  s.shadow = dcb;
  return Status::ok;
}

std::uint32_t Port::baudRate() const {
  std::lock_guard lock(state_->mutex);
  return state_->usable() ? state_->shadow.BaudRate : 0;
}

Status Port::setupComm(std::uint32_t inQueueSize, std::uint32_t outQueueSize) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  s.inQueueSize = inQueueSize;
  s.outQueueSize = outQueueSize;
  return Status::ok;
}

std::uint32_t Port::inQueueSize() const {
  std::lock_guard lock(state_->mutex);
  return state_->inQueueSize;
}

std::uint32_t Port::outQueueSize() const {
  std::lock_guard lock(state_->mutex);
  return state_->outQueueSize;
}

Status Port::getCommTimeouts(COMMTIMEOUTS& timeouts) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  timeouts = s.timeouts;
  return Status::ok;
}

Status Port::setCommTimeouts(const COMMTIMEOUTS& timeouts) {
  PortState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.usable()) return detail::fail(Status::closed);
  // Checked before storing, because a read started without timeouts of its own uses these
  // unchecked.
  if (readTimeoutsInvalid(timeouts)) return detail::fail(Status::invalidArgument);
  s.timeouts = timeouts;
  return Status::ok;
}

}  // namespace brevix::platform::serial
