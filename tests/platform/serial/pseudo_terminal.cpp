#include "tests/platform/serial/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace brevix::platform::serial::testing {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  char name[128] = {};
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
    ::close(fd);
    return;
  }
  master_ = fd;
  slavePath_ = name;
}

PseudoTerminal::~PseudoTerminal() { closeMaster(); }

bool PseudoTerminal::send(std::string_view bytes) {
  const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!bytes.empty()) {
    const ssize_t put = ::write(master_, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{master_, POLLOUT, 0};
    if (::poll(&p, 1, msLeft(until)) <= 0) return false;
  }
  return true;
}

std::string PseudoTerminal::receive(std::size_t count, int waitMs) {
  std::string got;
  const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
  while (got.size() < count) {
    char chunk[4096];
    const ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - got.size()));
    if (n > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, msLeft(until)) <= 0) break;
  }
  return got;
}

std::string PseudoTerminal::receiveAvailable() {
  std::string got;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(master_, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<std::size_t>(n));
  return got;
}

void PseudoTerminal::closeMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

DeviceMap::DeviceMap(const std::string& contents) { std::ofstream(path_) << contents; }

bool waitForInput(Port& port, std::uint32_t count) {
  const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  for (;;) {
    int waiting = 0;
    if (::ioctl(port.handle(), FIONREAD, &waiting) != 0) return false;
    if (waiting >= 0 && static_cast<std::uint32_t>(waiting) >= count) return true;
    if (Clock::now() >= until) return false;
    if (waiting > 0) {
      // The rest of a burst follows within moments.
      std::this_thread::yield();
      continue;
    }
    pollfd p{port.handle(), POLLIN, 0};
    if (::poll(&p, 1, msLeft(until)) < 0) return false;
  }
}

pid_t currentThreadId() { return ::gettid(); }

bool waitUntilSleeping(pid_t tid) {
  const std::string statPath = "/proc/self/task/" + std::to_string(tid) + "/stat";
  const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (Clock::now() < until) {
    std::ifstream stat(statPath);
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
    std::this_thread::yield();
  }
  return false;
}

void PtyPortTest::SetUp() {
  ASSERT_TRUE(pty_.ok());
  map_ = std::make_unique<DeviceMap>("[ports]\nCOM7=" + pty_.slavePath() + "\n");
  OpenResult opened = Port::open("COM7");
  ASSERT_EQ(opened.status, Status::ok) << statusText(opened.status);
  port_ = std::move(opened.port);
}

}  // namespace brevix::platform::serial::testing
