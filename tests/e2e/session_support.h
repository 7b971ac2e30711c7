// A sandbox for one run of the installed program: its own home, runtime
// folder (so its single-instance lock meets no other test's), simulated
// programmer and script of user actions, and the run itself with a bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace brevix::e2e {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline const fs::path kPrefix = E2E_PREFIX;

struct ProgramRun {
  bool ended = false;  // false: it was still running at the bound and was killed
  int exitCode = -1;   // when it ended by exiting
  std::string report;  // what the driver reported, one line a step, "ok" last
  std::string output;  // the program's standard output and error

  bool ScriptDone() const;
  std::string Describe() const;
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& Root() const { return root_; }
  // A folder of the sandbox, made when missing.
  fs::path Folder(const std::string& name) const;
  fs::path DataHome() const { return root_ / "home/.local/share"; }

  // The simulated programmer, plugged in, holding a chip with `content`.
  void InsertChip(const Bytes& content);
  fs::path ChipPath() const { return root_ / "chip.bin"; }

  // Runs the installed program in `workDir` with the driver playing `script`;
  // `arguments` follow the program's name.
  ProgramRun Run(const fs::path& workDir, const std::string& script,
                 const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {},
                 const std::vector<std::string>& arguments = {});
  // Later runs of the program go through `command` first, a wrapper that
  // runs what follows it (the programmers emulated at the USB interface).
  void RunUnder(std::vector<std::string> command) { wrapper_ = std::move(command); }
  // Runs an installed tool; its exit code, -1 when it did not exit.
  int RunTool(const std::vector<std::string>& arguments, const fs::path& workDir);

 private:
  std::vector<std::string> Environment(const fs::path& scriptPath) const;

  fs::path root_;
  std::vector<std::string> wrapper_;
};

Bytes ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const Bytes& bytes);
std::string ReadText(const fs::path& path);

}  // namespace brevix::e2e
