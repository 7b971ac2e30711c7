// Throughput of MISCWriteComm and MISCReadComm over a pseudo-terminal at
// the fastest rate, against plain write(2) and read(2) on the same
// pseudo-terminal, in one run; prints both rates and their ratio. The two
// take turns, a segment each per round, so that a busy machine's moments
// weigh on both alike.
//
//   comm_serial_bench [bytes [rounds]]      (segments of 256 KiB, 32 rounds)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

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

constexpr std::size_t kDefaultBytes = 256u << 10;
constexpr int kDefaultRounds = 32;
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

struct Totals {
  double miscWrite = 0, miscRead = 0, plainWrite = 0, plainRead = 0;
  bool ok = true;
  void Add(double& into, double seconds) {
    ok = ok && seconds >= 0;
    into += seconds;
  }
};

// The library and plain calls take turns, one segment each per round, on
// one open channel: the plain calls use the channel's own descriptor, so
// both see the same line and the same moments of a busy machine.
Totals RunRounds(const Pty& pty, std::size_t segment, int rounds) {
  Totals totals;
  std::vector<char> block(kBlock, 'm');
  const int32_t handle = MISCOpenComm("COM1", kBlock, kBlock);
  if (handle == MISC_INVALID_HANDLE) {
    std::fprintf(stderr, "cannot open COM1 on %s\n", pty.slavePath.c_str());
    totals.ok = false;
    return totals;
  }
  MISCDcb dcb{};
  if (MISCGetCommState(handle, &dcb) != 0) {
    dcb.BaudRate = kFastestBaud;
    MISCSetCommState(handle, &dcb);
  }
  const int fd = static_cast<int>(MISCGetDevIfWinHandle(handle));
  auto plainMove = [&](bool reading) {
    return [&, reading](std::uint32_t n) {
      return MoveFd(fd, block.data(), n, reading, kPlainWaitMs);
    };
  };
  auto drain = [&] { return PumpFd(pty.master, segment, true); };
  auto fill = [&] { return PumpFd(pty.master, segment, false); };
  auto miscWrite = [&] {
    totals.Add(totals.miscWrite,
               Timed(segment, [&](std::uint32_t n) { return MISCWriteComm(handle, block.data(), n, 0); },
                     drain));
  };
  auto plainWrite = [&] { totals.Add(totals.plainWrite, Timed(segment, plainMove(false), drain)); };
  auto miscRead = [&] {
    totals.Add(totals.miscRead,
               Timed(segment, [&](std::uint32_t n) { return MISCReadComm(handle, block.data(), n); },
                     fill));
  };
  auto plainRead = [&] { totals.Add(totals.plainRead, Timed(segment, plainMove(true), fill)); };
  // Each goes first in every other round, so neither gains from its place.
  for (int r = 0; r < rounds && totals.ok; ++r) {
    if (r % 2 == 0) {
      miscWrite();
      plainWrite();
      miscRead();
      plainRead();
    } else {
      plainWrite();
      miscWrite();
      plainRead();
      miscRead();
    }
  }
  MISCCloseComm(handle);
  return totals;
}

void Report(const char* library, double librarySeconds, const char* plain, double plainSeconds,
            std::size_t total) {
  auto rate = [total](double seconds) { return total / 1e6 / (seconds > 0 ? seconds : 1e-9); };
  std::printf("%-14s %9.1f MB/s   %-6s %9.1f MB/s   ratio %.3f\n", library, rate(librarySeconds),
              plain, rate(plainSeconds), plainSeconds > 0 ? plainSeconds / librarySeconds : 0.0);
}

}  // namespace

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

  const Totals totals = RunRounds(pty, total, rounds);
  ::close(pty.master);
  std::filesystem::remove_all(folder);
  if (!totals.ok) {
    std::fprintf(stderr, "a transfer got stuck\n");
    return 1;
  }
  const std::size_t moved = total * static_cast<std::size_t>(rounds);
  std::printf("%d rounds of %zu bytes each way over %s in blocks of %u; ratio = plain time / "
              "library time\n",
              rounds, total, pty.slavePath.c_str(), kBlock);
  Report("MISCWriteComm", totals.miscWrite, "write", totals.plainWrite, moved);
  Report("MISCReadComm", totals.miscRead, "read", totals.plainRead, moved);
  return 0;
}
