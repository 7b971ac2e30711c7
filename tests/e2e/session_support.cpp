#include "session_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace brevix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Every step of a script waits at most a minute; a whole run is bounded.
constexpr auto kRunBound = std::chrono::seconds(240);

std::string Inherited(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Waits for `pid` to end until `deadline`; its wait status, or nothing.
// The pidfd wakes the wait when the process ends; without pidfds (kernels
// before 5.3) it looks again every 50 ms.
std::optional<int> WaitFor(pid_t pid, Clock::time_point deadline) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::optional<int> ended;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) ended = status;
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (done != 0 || left <= 0) break;
    pollfd watch{pidfd, POLLIN, 0};
    if (pidfd >= 0) {
      ::poll(&watch, 1, static_cast<int>(left));
    } else {
      ::poll(nullptr, 0, static_cast<int>(std::min(left, 50LL)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

struct Spawned {
  bool ended = false;
  int exitCode = -1;
};

Spawned Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
              const fs::path& workDir, const fs::path& outputPath) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Spawned spawned;
  if (pid < 0) return spawned;
  std::optional<int> status = WaitFor(pid, Clock::now() + kRunBound);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return spawned;
  }
  spawned.ended = true;
  if (WIFEXITED(*status)) spawned.exitCode = WEXITSTATUS(*status);
  return spawned;
}

}  // namespace

bool ProgramRun::ScriptDone() const {
  return report.size() >= 3 && report.compare(report.size() - 3, 3, "ok\n") == 0;
}

std::string ProgramRun::Describe() const {
  return std::string(ended ? "exited with " + std::to_string(exitCode) : "killed at the bound") +
         "\n--- driver report ---\n" + report + "--- program output ---\n" + output;
}

Sandbox::Sandbox() {
  std::string name = (fs::temp_directory_path() / "brevix-e2e-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root_ = name;
  fs::create_directories(root_ / "runtime");
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(DataHome());
  fs::create_directories(root_ / "home/.config");
}

// A failed test leaves its sandbox behind to be looked at when asked to.
Sandbox::~Sandbox() {
  if (::testing::Test::HasFailure()) {
    const char* keep = std::getenv("BREVIX_KEEP_SANDBOX");
    if (keep != nullptr && *keep != '\0') {
      std::fprintf(stderr, "sandbox kept: %s\n", root_.c_str());
      return;
    }
    std::fprintf(stderr, "sandbox removed; BREVIX_KEEP_SANDBOX=1 keeps it\n");
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path Sandbox::Folder(const std::string& name) const {
  fs::create_directories(root_ / name);
  return root_ / name;
}

void Sandbox::InsertChip(const Bytes& content) {
  WriteBytes(ChipPath(), content);
  WriteBytes(root_ / "plug", {});
}

std::vector<std::string> Sandbox::Environment(const fs::path& scriptPath) const {
  return {
      "PATH=" + Inherited("PATH"),
      "LANG=C.UTF-8",
      "HOME=" + (root_ / "home").string(),
      "XDG_CONFIG_HOME=" + (root_ / "home/.config").string(),
      "XDG_DATA_HOME=" + DataHome().string(),
      "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
      "QT_QPA_PLATFORM=offscreen",
      "QT_PLUGIN_PATH=" E2E_PLUGINS,
      "QT_QPA_GENERIC_PLUGINS=brevixdriver:" + scriptPath.string(),
      "OSTRAVE_BACKEND=sim",
      "OSTRAVE_SIM_CHIP=" + ChipPath().string(),
      "OSTRAVE_SIM_PLUG=" + (root_ / "plug").string(),
  };
}

ProgramRun Sandbox::Run(const fs::path& workDir, const std::string& script,
                        const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                        const std::vector<std::string>& arguments) {
  const fs::path scriptPath = root_ / "script.txt";
  const fs::path reportPath = root_ / "script.txt.report";
  const fs::path outputPath = root_ / "program.log";
  fs::remove(reportPath);
  fs::remove(outputPath);
  std::ofstream(scriptPath, std::ios::binary) << script;

  std::vector<std::string> environment = Environment(scriptPath);
  for (const auto& [name, value] : extraEnvironment) {
    std::erase_if(environment, [&name](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    environment.push_back(name + "=" + value);
  }
  std::vector<std::string> argv = wrapper_;
  argv.push_back((kPrefix / "bin/qarm_brevix").string());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const Spawned spawned = Spawn(argv, environment, workDir, outputPath);
  ProgramRun run;
  run.ended = spawned.ended;
  run.exitCode = spawned.exitCode;
  run.report = ReadText(reportPath);
  run.output = ReadText(outputPath);
  return run;
}

int Sandbox::RunTool(const std::vector<std::string>& arguments, const fs::path& workDir) {
  std::vector<std::string> argv = arguments;
  argv.front() = (kPrefix / "bin" / argv.front()).string();
  const Spawned spawned = Spawn(argv, {"PATH=" + Inherited("PATH")}, workDir, root_ / "tool.log");
  return spawned.ended ? spawned.exitCode : -1;
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace brevix::e2e
