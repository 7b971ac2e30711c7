#include "platform/ui/console_prompter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace brevix::ui {

namespace {

// How long the exec itself may take to report, on top of a verdict.
constexpr int kExecReportTimeoutMs = 5000;

// A box is one line, whatever line ends its text holds.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

bool isExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Resolved before forking: the child may only make async-signal-safe calls.
std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return isExecutable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (isExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

// The grandchild reports a failed exec through a close-on-exec pipe; a
// successful exec closes it silently.
bool execSucceeded(int readEnd, int timeoutMs) {
  pollfd fd{readEnd, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return false;
  int error = 0;
  ssize_t got;
  do {
    got = read(readEnd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == 0;
}

// In the child between the caller and the viewer: a viewer that ends with
// an error within `verdictMs` is reported as failed (its exit status goes
// down the pipe). Only async-signal-safe calls: the caller may have threads.
void reportEarlyFailure(pid_t viewer, int verdictMs, int reportEnd) {
  constexpr int kStepMs = 10;
  const timespec step{0, kStepMs * 1000000L};
  for (int waited = 0; waited < verdictMs; waited += kStepMs) {
    int status = 0;
    const pid_t ended = waitpid(viewer, &status, WNOHANG);
    if (ended == viewer) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const int failure = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        [[maybe_unused]] ssize_t ignored = write(reportEnd, &failure, sizeof failure);
      }
      return;
    }
    if (ended < 0 && errno != EINTR) return;
    nanosleep(&step, nullptr);
  }
}

}  // namespace

std::string consoleLine(const MessageBoxRequest& request) {
  return oneLine(request.caption) + ": " + oneLine(request.text);
}

int ConsolePrompter::messageBox(const MessageBoxRequest& request) {
  static std::mutex lineMutex;
  const std::string line = consoleLine(request) + "\n";
  {
    std::lock_guard lock(lineMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return firstButton(request.style);
}

std::optional<std::string> ConsolePrompter::fileDialog(const FileDialogRequest&) { return std::nullopt; }

void ConsolePrompter::beep(unsigned) {}

void ConsolePrompter::playSound(const std::string&) {}

bool ConsolePrompter::shellOpen(const std::string& path) { return launchViewer(path, "xdg-open", {}, kShellOpenVerdictMs); }

bool launchViewer(const std::string& path, const std::string& viewer,
                  const std::vector<std::string>& options, int verdictMs) {
  if (path.empty()) return false;
  const std::string program = findProgram(viewer);
  if (program.empty()) return false;
  // A name starting with "-" would read as an option of the viewer.
  const std::string argument = path.front() == '-' ? "./" + path : path;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
  argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  // Two forks: the viewer is adopted by init, so nobody waits for it and no
  // zombie is left behind.
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    close(report[0]);
    setsid();
    const pid_t viewerPid = fork();
    if (viewerPid == 0) {
      execv(argv[0], argv.data());
      const int error = errno;
      [[maybe_unused]] ssize_t ignored = write(report[1], &error, sizeof error);
      _exit(127);
    }
    if (viewerPid < 0) {
      const int error = errno;
      [[maybe_unused]] ssize_t ignored = write(report[1], &error, sizeof error);
    } else {
      reportEarlyFailure(viewerPid, verdictMs, report[1]);
    }
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ok = execSucceeded(report[0], kExecReportTimeoutMs + verdictMs);
  close(report[0]);
  return ok;
}

}  // namespace brevix::ui
