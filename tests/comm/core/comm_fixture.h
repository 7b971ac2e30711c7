// Common ground of the library's tests: an empty channel table, the fake
// channel classes registered, a clean library state whose Comm.log lives
// in a fresh folder, and a prompter that records every message box.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "comm/core/channel_table.h"
#include "comm/core/library_state.h"
#include "tests/comm/core/fake_channels.h"
#include "msg/tovrel.h"
#include "platform/ui/scripted_prompter.h"

namespace brevix::comm::test {

// Gives the tests a known starting point and small helpers to inspect the results. CommTest resets
// the fakes, the channel table and the library state in SetUp, points the library at a fresh
// folder, and undoes this in TearDown. The log stays off until a test calls EnableLog.
constexpr std::uint32_t ErrorId(std::uint16_t moduleCode, std::uint32_t messageId) {
  // Module code 0x4D43 and message 306 (0x132) give 0x4D430132. A message id above 0xFFFF would
  // spill into the module code.
  return (static_cast<std::uint32_t>(moduleCode) << 16) | messageId;
}

// A fresh folder, removed with its contents at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "comm-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    // The trailing slash lets file() simply append a name.
    path_ += '/';
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  // A copy would remove the same folder a second time.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that cannot be opened reads as empty text, so use LogExists to tell a missing log from
  // an empty one.
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class CommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    CChannelTable::Instance().CloseAllChannels();
    // Closing channels left from before adds records, so the list is cleared after it.
    Calls().calls.clear();
    CommLibraryState& state = LibraryState();
    savedFolder_ = state.moduleFolder;
    state.moduleFolder = folder.path();
    state.logPath.clear();
    state.logEnabled = 0;
    state.pendingError = 0;
    // All bits set includes bit 0, which allows message boxes.
    state.errorMode = 0xFFFFFFFFu;
    TOVRELSetLastError(0, 0, nullptr, 0);
  }

  void TearDown() override {
    // Runs before the members are destroyed, so the channels are gone while the fakes and the
    // folder still exist.
    CChannelTable::Instance().CloseAllChannels();
    CommLibraryState& state = LibraryState();
    state.moduleFolder = savedFolder_;
    state.logPath.clear();
    state.logEnabled = 0;
  }

  void EnableLog() { LibraryState().logEnabled = 1; }
  std::string LogPath() const { return folder.file("Comm.log"); }
  std::string LogText() const { return ReadFile(LogPath()); }
  bool LogExists() const { return std::filesystem::exists(LogPath()); }

  static std::uint32_t LastErrorId() { return TOVRELGetLastErrorID(0); }
  static std::string LastErrorText() { return TOVRELGetLastErrorStr(0); }
  static std::uint32_t PendingError() { return LibraryState().pendingError; }

  TempFolder folder;
  ui::ScriptedPrompter prompter;
  // Declared after prompter so that it is destroyed first and never refers to a dead prompter.
  ui::PrompterScope prompterScope{prompter};
  FakeRegistrations fakes;

 private:
  std::string savedFolder_;
};

}  // namespace brevix::comm::test
