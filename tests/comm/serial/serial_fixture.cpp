#include "tests/comm/serial/serial_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/message_queue.h"

namespace brevix::comm::test {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::mutex& CallsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<PollCall>& Calls() {
  static std::vector<PollCall> calls;
  return calls;
}

void Record(std::uint16_t tag, std::uint32_t code, std::uint32_t count, std::int32_t remaining) {
  std::lock_guard lock(CallsMutex());
  Calls().push_back({tag, code, count, remaining, platform::currentThreadId()});
}

int MillisecondsLeft(SteadyClock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

void PrintTo(const PollCall& call, std::ostream* out) {
  *out << "{tag " << call.tag << ", code " << call.code << ", count " << call.count
       << ", remaining " << call.remaining << "}";
}

MISCCallback RecordingCallback() { return reinterpret_cast<MISCCallback>(&Record); }

std::vector<PollCall> TakePollCalls() {
  std::lock_guard lock(CallsMutex());
  std::vector<PollCall> taken;
  taken.swap(Calls());
  return taken;
}

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return;
  char name[128] = {};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    master_ = -1;
    return;
  }
  slavePath_ = name;
  // The master end sees the bytes exactly as the channel sent them.
  termios tio{};
  if (::tcgetattr(master_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() { CloseMaster(); }

bool PseudoTerminal::Send(std::string_view bytes) {
  std::size_t sent = 0;
  const auto until = SteadyClock::now() + std::chrono::milliseconds(kPatienceMs);
  while (sent < bytes.size()) {
    const ssize_t put = ::write(master_, bytes.data() + sent, bytes.size() - sent);
    if (put > 0) {
      sent += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd ready{master_, POLLOUT, 0};
    if (::poll(&ready, 1, MillisecondsLeft(until)) <= 0) return false;
  }
  return true;
}

std::string PseudoTerminal::Receive(std::size_t count, int waitMs) {
  std::string received;
  const auto until = SteadyClock::now() + std::chrono::milliseconds(waitMs);
  char chunk[4096];
  while (received.size() < count) {
    const std::size_t want = std::min(sizeof chunk, count - received.size());
    const ssize_t got = ::read(master_, chunk, want);
    if (got > 0) {
      received.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, MillisecondsLeft(until)) <= 0) break;
  }
  return received;
}

std::string PseudoTerminal::ReceiveAvailable() {
  std::string received;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got <= 0) return received;
    received.append(chunk, static_cast<std::size_t>(got));
  }
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

DeviceMapFile::DeviceMapFile(const std::map<std::string, std::string>& ports) {
  std::ofstream file(path_);
  file << "[ports]\n";
  for (const auto& [name, device] : ports) file << name << "=" << device << "\n";
}

void SerialTest::SetUp() {
  ASSERT_TRUE(pty_.ok());
  map_ = std::make_unique<DeviceMapFile>(std::map<std::string, std::string>{
      {"COM3", pty_.slavePath()}, {"COM9", "/nonexistent/serial/port"}});
  previousErrorMode_ = MISCSetErrorMode(0);
  TakePollCalls();
}

void SerialTest::TearDown() {
  MISCDestroyCommWnd();
  for (std::int32_t handle : handles_) MISCCloseComm(handle);
  MISCSetErrorMode(previousErrorMode_);
  map_.reset();
}

std::int32_t SerialTest::OpenCom3(std::uint32_t inQueueSize, std::uint32_t outQueueSize) {
  const std::int32_t handle = MISCOpenComm("COM3", inQueueSize, outQueueSize);
  EXPECT_EQ(handle, 2);
  if (handle >= 0) handles_.push_back(handle);
  return handle;
}

std::uint32_t SerialTest::InputQueue(std::int32_t handle) {
  MISCComStat status{};
  MISCGetCommError(handle, &status);
  return status.cbInQue;
}

std::uint32_t SerialTest::OutputQueue(std::int32_t handle) {
  MISCComStat status{};
  MISCGetCommError(handle, &status);
  return status.cbOutQue;
}

bool SerialTest::WaitForInput(std::int32_t handle, std::uint32_t count) {
  const auto until = SteadyClock::now() + std::chrono::milliseconds(kPatienceMs);
  while (InputQueue(handle) < count) {
    if (SteadyClock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

void PolledSerialTest::Dispatch() { platform::dispatchPending(); }

void PolledSerialTest::Tick() {
  clock_.advance(kPollPeriodMs);
  platform::dispatchPending();
}

}  // namespace brevix::comm::test
