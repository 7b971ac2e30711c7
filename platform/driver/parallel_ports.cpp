#include "platform/driver/parallel_ports.h"

#include <mutex>
#include <utility>

namespace brevix::platform::driver {

namespace {

constexpr int kPortCount = 3;
constexpr std::uint16_t kPortMask = (1u << kPortCount) - 1;

std::uint16_t Bit(int number) { return static_cast<std::uint16_t>(1u << (number - 1)); }

struct PortSet {
  std::mutex mutex;
  std::uint16_t present = 0;
  std::uint16_t claimed = 0;
  std::uint16_t failClose = 0;
};

// Never destroyed: ports may still be closed by other objects' static
// destructors at exit.
PortSet& ports() {
  static PortSet* set = new PortSet;
  return *set;
}

// 1..3 for the three exact names, else 0.
int NumberOfName(std::string_view name) {
  if (name.size() != 4 || name.substr(0, 3) != "LPT") return 0;
  const int number = name[3] - '0';
  return number >= 1 && number <= kPortCount ? number : 0;
}

}  // namespace

ParallelPort ParallelPort::open(std::string_view name) {
  ParallelPort port;
  const int number = NumberOfName(name);
  if (number == 0) return port;
  PortSet& set = ports();
  std::lock_guard guard(set.mutex);
  if ((set.present & Bit(number)) == 0 || (set.claimed & Bit(number)) != 0) return port;
  set.claimed |= Bit(number);
  port.number_ = number;
  return port;
}

ParallelPort::~ParallelPort() {
  // A close that fails here is retried once: the object goes, so nothing
  // else could ever release the claim.
  if (isOpen() && !close()) close();
}

ParallelPort::ParallelPort(ParallelPort&& other) noexcept
    : number_(std::exchange(other.number_, 0)) {}

ParallelPort& ParallelPort::operator=(ParallelPort&& other) noexcept {
  if (this != &other) {
    if (isOpen() && !close()) close();
    number_ = std::exchange(other.number_, 0);
  }
  return *this;
}

bool ParallelPort::close() {
  if (!isOpen()) return false;
  PortSet& set = ports();
  std::lock_guard guard(set.mutex);
  if ((set.failClose & Bit(number_)) != 0) {
    set.failClose &= static_cast<std::uint16_t>(~Bit(number_));
    return false;
  }
  set.claimed &= static_cast<std::uint16_t>(~Bit(number_));
  number_ = 0;
  return true;
}

SimulatedParallelPorts::SimulatedParallelPorts(std::uint16_t present) {
  PortSet& set = ports();
  std::lock_guard guard(set.mutex);
  previous_ = set.present;
  set.present = present & kPortMask;
}

SimulatedParallelPorts::~SimulatedParallelPorts() {
  PortSet& set = ports();
  std::lock_guard guard(set.mutex);
  set.present = previous_;
  set.failClose = 0;
}

void SimulatedParallelPorts::failNextClose(int number) {
  if (number < 1 || number > kPortCount) return;
  PortSet& set = ports();
  std::lock_guard guard(set.mutex);
  set.failClose |= Bit(number);
}

std::uint16_t presentParallelPorts() {
  PortSet& set = ports();
  std::lock_guard guard(set.mutex);
  return set.present;
}

}  // namespace brevix::platform::driver
