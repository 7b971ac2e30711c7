#include "platform/serial/wake_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace brevix::platform::serial {

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeFd::signal() {
  if (fd_ < 0 || pollers_ == 0 || armed_) return;
  const std::uint64_t one = 1;
  // A full counter (never reached) is still signalled, so the result can go.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
  armed_ = true;
}

void WakeFd::drain() {
  if (fd_ < 0 || !armed_) return;
  std::uint64_t count = 0;
  // Nothing to read (EAGAIN) is as good as drained.
  [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
  armed_ = false;
}

void WakeFd::leavePoll() {
  if (--pollers_ == 0) drain();
}

}  // namespace brevix::platform::serial
