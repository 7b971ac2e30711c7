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
  const std::uint64_t one = 1;
  // A full counter (never reached) is still signalled, so the result can go.
  if (fd_ >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
  }
}

void WakeFd::drain() {
  std::uint64_t count = 0;
  // Nothing to read (EAGAIN) is as good as drained.
  if (fd_ >= 0) {
    [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
  }
}

}  // namespace brevix::platform::serial
