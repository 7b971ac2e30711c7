// Throughput of MISCWriteComm and MISCReadComm over a pseudo-terminal at
// the fastest rate, against plain write(2) and read(2) on the same
// pseudo-terminal, in one run; prints both rates and their ratio. The
// whole sequence runs several times and the best time of each is shown:
// on a shared machine the others' work only ever adds time, so the best
// is the nearest to what the code itself costs.
//
//   comm_serial_bench [bytes [rounds]]      (default 4 MiB, 7 rounds)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/misc_comm_api.h"

namespace {

constexpr std::size_t kDefaultBytes = 4u << 20;
constexpr int kDefaultRounds = 7;
constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kFastestBaud = 4000000;
// Without progress for this long a transfer counts as stuck: the run fails
// instead of hanging.
constexpr int kIdleLimitMs = 5000;
constexpr int kPlainWaitMs = 100;

using Clock = std::chrono::steady_clock;

struct Pty {
  int master = -1;
  std::string slavePath;
};

bool OpenPty(Pty& pty) {
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128] = {};
  if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0 ||
      ::ptsname_r(pty.master, name, sizeof name) != 0) {
    return false;
  }
  termios tio{};
  ::tcgetattr(pty.master, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(pty.master, TCSANOW, &tio);
  pty.slavePath = name;
  return true;
}

// One plain read or write on a non-blocking `fd`, waiting up to `waitMs`
// for it to be ready; the bytes moved, 0 when none.
std::uint32_t MoveFd(int fd, char* data, std::size_t size, bool reading, int waitMs) {
  pollfd ready{fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
  if (::poll(&ready, 1, waitMs) <= 0) return 0;
  const ssize_t moved = reading ? ::read(fd, data, size) : ::write(fd, data, size);
  return moved > 0 ? static_cast<std::uint32_t>(moved) : 0;
}

// Moves `total` bytes through `fd` with plain calls; false when it stalls.
bool PumpFd(int fd, std::size_t total, bool reading) {
  std::vector<char> block(kBlock, 'b');
  for (std::size_t done = 0; done < total;) {
    const std::size_t want = std::min<std::size_t>(kBlock, total - done);
    const std::uint32_t moved = MoveFd(fd, block.data(), want, reading, kIdleLimitMs);
    if (moved == 0) return false;
    done += moved;
  }
  return true;
}

// `mover` moves at most one block per call and returns the count; the far
// end runs on its own thread. Seconds for all of `total`, or a negative
// value when the transfer got stuck or the far end failed.
double Timed(std::size_t total, const std::function<std::uint32_t(std::uint32_t)>& mover,
             const std::function<bool()>& farEnd) {
  bool farOk = false;
  const Clock::time_point start = Clock::now();
  std::thread far([&] { farOk = farEnd(); });
  bool stuck = false;
  Clock::time_point progress = start;
  for (std::size_t done = 0; done < total && !stuck;) {
    const std::uint32_t moved =
        mover(static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, total - done)));
    done += moved;
    const Clock::time_point now = Clock::now();
    if (moved > 0) progress = now;
    stuck = now - progress > std::chrono::milliseconds(kIdleLimitMs);
  }
  far.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return stuck || !farOk ? -1.0 : seconds;
}

void Report(const char* library, double librarySeconds, const char* plain, double plainSeconds,
            std::size_t total) {
  auto rate = [total](double seconds) { return total / 1e6 / (seconds > 0 ? seconds : 1e-9); };
  std::printf("%-14s %9.1f MB/s   %-6s %9.1f MB/s   ratio %.3f\n", library, rate(librarySeconds),
              plain, rate(plainSeconds), plainSeconds > 0 ? plainSeconds / librarySeconds : 0.0);
}

}  // namespace

struct Round {
  double miscWrite = -1, miscRead = -1, plainWrite = -1, plainRead = -1;
  bool ok() const { return miscWrite >= 0 && miscRead >= 0 && plainWrite >= 0 && plainRead >= 0; }
};

// The library on COM1, then plain calls on the same line.
Round RunRound(const Pty& pty, std::size_t total) {
  Round round;
  const int32_t handle = MISCOpenComm("COM1", kBlock, kBlock);
  if (handle == MISC_INVALID_HANDLE) {
    std::fprintf(stderr, "cannot open COM1 on %s\n", pty.slavePath.c_str());
    return round;
  }
  MISCDcb dcb{};
  if (MISCGetCommState(handle, &dcb) != 0) {
    dcb.BaudRate = kFastestBaud;
    MISCSetCommState(handle, &dcb);
  }
  std::vector<char> block(kBlock, 'm');
  round.miscWrite = Timed(
      total, [&](std::uint32_t n) { return MISCWriteComm(handle, block.data(), n, 0); },
      [&] { return PumpFd(pty.master, total, true); });
  round.miscRead = Timed(
      total, [&](std::uint32_t n) { return MISCReadComm(handle, block.data(), n); },
      [&] { return PumpFd(pty.master, total, false); });
  MISCCloseComm(handle);

  const int slave = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  auto plainMove = [&](bool reading) {
    return [&, reading](std::uint32_t n) { return MoveFd(slave, block.data(), n, reading, kPlainWaitMs); };
  };
  round.plainWrite =
      Timed(total, plainMove(false), [&] { return PumpFd(pty.master, total, true); });
  round.plainRead =
      Timed(total, plainMove(true), [&] { return PumpFd(pty.master, total, false); });
  ::close(slave);
  return round;
}

double Best(const std::vector<double>& seconds) {
  return *std::min_element(seconds.begin(), seconds.end());
}

int main(int argc, char** argv) {
  const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kDefaultBytes;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : kDefaultRounds;
  Pty pty;
  if (total == 0 || rounds < 1 || !OpenPty(pty)) {
    std::fprintf(stderr, "usage: %s [bytes [rounds]]; a pseudo-terminal is needed\n", argv[0]);
    return 1;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "comm-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const std::string map = folder + "/devices.ini";
  std::ofstream(map) << "[ports]\nCOM1=" << pty.slavePath << "\n";
  ::setenv("BREVIX_DEVICE_MAP", map.c_str(), 1);
  MISCSetErrorMode(0);

  std::vector<double> miscWrite, miscRead, plainWrite, plainRead;
  bool ok = true;
  for (int r = 0; r < rounds && ok; ++r) {
    const Round round = RunRound(pty, total);
    ok = round.ok();
    miscWrite.push_back(round.miscWrite);
    miscRead.push_back(round.miscRead);
    plainWrite.push_back(round.plainWrite);
    plainRead.push_back(round.plainRead);
  }
  ::close(pty.master);
  std::filesystem::remove_all(folder);
  if (!ok) {
    std::fprintf(stderr, "a transfer got stuck\n");
    return 1;
  }
  std::printf("%zu bytes over %s in blocks of %u, best of %d rounds; ratio = plain time / "
              "library time\n",
              total, pty.slavePath.c_str(), kBlock, rounds);
  Report("MISCWriteComm", Best(miscWrite), "write", Best(plainWrite), total);
  Report("MISCReadComm", Best(miscRead), "read", Best(plainRead), total);
  return 0;
}
