// Runs a program against a pseudo-terminal as a serial device would: the
// COM name given maps to the slave (through a device map of its own), and
// every byte the program sends comes back to it. Exits with the program's
// status; a program that does not end within a minute fails the run.
//
//   comm_serial_pty_host <program> <COMn>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr unsigned kLongestRunSeconds = 60;
constexpr int kPollMs = 20;

int OpenMaster(std::string& slavePath) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    return -1;
  }
  termios tio{};
  if (::tcgetattr(master, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
  }
  slavePath = name;
  return master;
}

// Sends back what arrived, until the program has ended.
int Echo(int master, pid_t program) {
  char chunk[4096];
  for (;;) {
    int status = 0;
    if (::waitpid(program, &status, WNOHANG) == program) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, kPollMs) <= 0 || (ready.revents & POLLIN) == 0) continue;
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    for (ssize_t sent = 0; got > 0 && sent < got;) {
      const ssize_t put = ::write(master, chunk + sent, static_cast<std::size_t>(got - sent));
      if (put <= 0) break;
      sent += put;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <program> <COMn>\n", argv[0]);
    return 2;
  }
  ::alarm(kLongestRunSeconds);
  std::string slavePath;
  const int master = OpenMaster(slavePath);
  if (master < 0) {
    std::perror("pseudo-terminal");
    return 1;
  }
  // Held open here, so the master never sees the slave hang up between the
  // program's opens.
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);

  std::string folder = (std::filesystem::temp_directory_path() / "comm-pty-host-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const std::string map = folder + "/devices.ini";
  std::ofstream(map) << "[ports]\n" << argv[2] << "=" << slavePath << "\n";
  ::setenv("BREVIX_DEVICE_MAP", map.c_str(), 1);

  const pid_t program = ::fork();
  if (program == 0) {
    ::execl(argv[1], argv[1], argv[2], static_cast<char*>(nullptr));
    std::perror(argv[1]);
    ::_exit(127);
  }
  const int status = program > 0 ? Echo(master, program) : 1;
  if (slave >= 0) ::close(slave);
  ::close(master);
  std::filesystem::remove_all(folder);
  return status;
}
