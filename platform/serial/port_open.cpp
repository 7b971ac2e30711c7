#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/serial/line_settings.h"
#include "platform/serial/port.h"
#include "platform/serial/port_names.h"
#include "platform/serial/port_state.h"

namespace brevix::platform::serial {

namespace {

// How long close() waits for threads to leave their poll; they leave at
// once when woken, so this only bounds a wait that cannot hang.
constexpr auto kCloseWait = std::chrono::seconds(10);

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status openFailure(int error) {
  const Status status = detail::fromErrno(error);
  // A device node without hardware behind it answers EIO or ENXIO.
  return status == Status::disconnected ? Status::notFound : status;
}

DCB initialShadow(const termios& tio) {
  DCB shadow{};
  shadow.fDtrControl = DTR_CONTROL_ENABLE;
  shadow.fRtsControl = RTS_CONTROL_ENABLE;
  return describeLine(tio, shadow);
}

// Whether another opener holds the line for itself: an flock, or the
// exclusive mode (which root's open passes, so it is asked for as well).
Status claimable(int fd) {
  if (!::isatty(fd)) return detail::fail(Status::notAPort);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return detail::fromErrno(errno);
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    return detail::fail(Status::busy);
  }
  return Status::ok;
}

Status prepareDevice(int fd, termios& found, termios& tio) {
  if (Status status = claimable(fd); status != Status::ok) return status;
  if (::tcgetattr(fd, &found) != 0) return detail::fromErrno(errno);
  // Keeps out other openers that skip flock; root passes it, flock still holds.
  ::ioctl(fd, TIOCEXCL);
  tio = found;
  makeRaw(tio);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    const Status status = detail::fromErrno(errno);
    ::ioctl(fd, TIOCNXCL);
    return status;
  }
  return Status::ok;
}

int openDevice(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

OpenResult Port::open(std::string_view name) {
  OpenResult result;
  std::string path;
  result.status = resolvePortName(name, path);
  if (result.status != Status::ok) return result;
  result.path = path;

  FdGuard fd(openDevice(path));
  if (fd.get() < 0) {
    result.status = openFailure(errno);
    return result;
  }
  termios found{};
  termios tio{};
  result.status = prepareDevice(fd.get(), found, tio);
  if (result.status != Status::ok) return result;

  auto state = std::make_unique<PortState>();
  if (!state->eventWake.valid() || !state->reading.wake.valid() || !state->writing.wake.valid()) {
    result.status = detail::fromErrno(EMFILE);
    return result;
  }
  state->path = path;
  state->shadow = initialShadow(tio);
  state->original = found;
  state->errorBase = readLineCounters(fd.get());
  state->fd = fd.release();
  result.port.reset(new Port(std::move(state)));
  return result;
}

Status probe(const std::string& path) {
  FdGuard fd(openDevice(path));
  if (fd.get() < 0) return openFailure(errno);
  // The flock goes with the descriptor; nothing else was touched.
  return claimable(fd.get());
}

Port::Port(std::unique_ptr<PortState> state) : state_(std::move(state)) {}

Port::~Port() { close(); }

void Port::close() {
  PortState& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!s.usable()) return;
  s.closing = true;
  for (TransferSlot* slot : {&s.reading, &s.writing}) {
    if (slot->phase == TransferSlot::Phase::pending) finish(*slot, detail::fail(Status::cancelled));
  }
  s.eventWake.signal();
  s.waitersLeft.wait_for(lock, kCloseWait, [&] { return s.waiters == 0; });
  // As terminal programs do: the next user finds the line as we found it.
  ::tcsetattr(s.fd, TCSANOW, &s.original);
  ::ioctl(s.fd, TIOCNXCL);
  ::close(s.fd);  // drops the flock
  s.fd = -1;
}

bool Port::isOpen() const {
  std::lock_guard lock(state_->mutex);
  return state_->usable();
}

int Port::handle() const {
  std::lock_guard lock(state_->mutex);
  return state_->usable() ? state_->fd : -1;
}

const std::string& Port::devicePath() const { return state_->path; }

}  // namespace brevix::platform::serial
