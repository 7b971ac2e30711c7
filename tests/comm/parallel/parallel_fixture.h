// Common ground of the parallel channel's tests: an empty channel table, a
// clean library state on the NT family whose Comm.log lives in a fresh
// folder, a prompter that records message boxes, and a simulated machine
// with LPT1..LPT3 and the three parallel-port drivers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "comm/core/channel_table.h"
#include "comm/core/library_state.h"
#include "comm/misc_comm_api.h"
#include "devices/sim/parallel/sim_parallel_rig.h"
#include "msg/tovrel.h"
#include "platform/ui/scripted_prompter.h"

namespace brevix::comm::test {

// Gives the tests a known library state and a simulated machine to run it against. SetUp empties
// the process-wide channel table and resets the library state; a test then drives the exported
// MISC calls and reads back the requests that the simulated driver recorded. The folder, prompter
// and rig are members, so they exist before SetUp runs and outlast TearDown, which closes the
// channels while their drivers are still there. ErrorId joins module and message as the library
// reports them: 0x4D43 with 256 gives 0x4D430100.
constexpr std::uint32_t ErrorId(std::uint16_t moduleCode, std::uint32_t messageId) {
  return (static_cast<std::uint32_t>(moduleCode) << 16) | messageId;
}

constexpr std::uint16_t kComm = 0x4D43;
constexpr std::uint16_t kTovrel = 0x4D47;
constexpr std::int32_t kLpt1 = 256, kLpt2 = 257, kLpt3 = 258;
constexpr std::uint32_t kPlatformOther = 1;

// Owns a folder on disk for its lifetime. Copying is deleted because two owners would both remove
// the same folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "comm-lpt-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
    path_ = mkdtemp(pattern.data());
    // LogText appends the file name directly, so the path must end in a slash.
    path_ += '/';
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class ParallelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CChannelTable::Instance().CloseAllChannels();
    CommLibraryState& state = LibraryState();
    // Both values are saved before they are overwritten below, since TearDown writes them back.
    savedFolder_ = state.moduleFolder;
    savedPlatform_ = state.osVersion.dwPlatformId;
    state.osVersion.dwPlatformId = platform::kPlatformNt;
    state.moduleFolder = folder.path();
    state.logPath.clear();
    state.logEnabled = 0;
    state.pendingError = 0;
    state.errorMode = 0xFFFFFFFFu;
    TOVRELSetLastError(0, 0, nullptr, 0);
  }

  void TearDown() override {
    CChannelTable::Instance().CloseAllChannels();
    CommLibraryState& state = LibraryState();
    state.moduleFolder = savedFolder_;
    state.osVersion.dwPlatformId = savedPlatform_;
    state.logPath.clear();
    state.logEnabled = 0;
  }

  // A machine of the other platform family (".VXD" drivers, bare API numbers).
  void UseOtherPlatform() {
    LibraryState().osVersion.dwPlatformId = kPlatformOther;
    // This destroys the old rig, so references taken from driver() earlier dangle, and channels
    // opened on it should be closed first.
    rig.reset();
    rig.emplace(0x7, sim::DriverFamily::legacy);
  }

  sim::SimParallelDriver& driver() { return rig->standard(); }

  // The requests of one API number the standard driver saw.
  std::vector<sim::SimParallelCall> CallsOf(std::uint32_t api) {
    std::vector<sim::SimParallelCall> found;
    for (const sim::SimParallelCall& call : driver().Calls()) {
      if (call.api == api) found.push_back(call);
    }
    return found;
  }
  sim::SimParallelCall LastCall() {
    const std::vector<sim::SimParallelCall> calls = driver().Calls();
    // With no recorded call the result is a default record, not an error.
    return calls.empty() ? sim::SimParallelCall{} : calls.back();
  }

  void EnableLog() { LibraryState().logEnabled = 1; }
  std::string LogText() const {
    std::ifstream in(folder.path() + "Comm.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::uint32_t LastErrorId() { return TOVRELGetLastErrorID(0); }
  static std::string LastErrorText() { return TOVRELGetLastErrorStr(0); }
  static std::uint32_t PendingError() { return LibraryState().pendingError; }

  TempFolder folder;
  ui::ScriptedPrompter prompter;
  // Declared after the prompter it refers to, so it is destroyed first.
  ui::PrompterScope prompterScope{prompter};
  std::optional<sim::SimParallelRig> rig{std::in_place};

 private:
  std::string savedFolder_;
  std::uint32_t savedPlatform_ = 0;
};

inline std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The port opened here is a temporary, so the probe gives its claim up again before returning.
inline bool PortIsFree(const char* name) {
  return platform::driver::ParallelPort::open(name).isOpen();
}

}  // namespace brevix::comm::test
