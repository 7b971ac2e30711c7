// How the program picks its work folder: a prepared current directory is
// kept; an installed program started elsewhere moves into the per-user
// folder and gives it the installed sounds and user guide.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/services/help.h"
#include "app/startup/install_paths.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_settings.h"
#include "tests/support/temp_dir.h"

namespace brevix::app {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An installed tree <root>/prefix/{bin,share/qarm_brevix} and a home, with
// the current directory put back afterwards.
class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::create_directories(Bin());
    Write(Data() / "sound/mouthsound.wav", "mouth");
    Write(Data() / "sound/del.wav", "del");
    Write(Data() / kHelpGuideName, "<html>guide</html>");
    fs::create_directories(Home());
  }
  void TearDown() override { fs::current_path(previous_); }

  fs::path Bin() const { return root_ / "prefix/bin"; }
  fs::path Data() const { return root_ / "prefix/share/qarm_brevix"; }
  fs::path Home() const { return root_ / "home"; }
  fs::path UserFolder() const { return Home() / ".local/share/qarm_brevix"; }
  std::string ProgramFolder() const { return Bin().string() + "/"; }
  fs::path Elsewhere() const {
    fs::create_directories(root_ / "elsewhere");
    return root_ / "elsewhere";
  }

  test::TempDir dir_{"brevix-workfolder"};
  const fs::path root_ = dir_.path();
  fs::path previous_;
};

TEST_F(WorkFolderTest, TheDataFolderBelongsToAnInstalledTreeOnly) {
  EXPECT_EQ(InstalledDataFolder(ProgramFolder()), Data().string() + "/");
  fs::create_directories(root_ / "build/bin");
  EXPECT_EQ(InstalledDataFolder((root_ / "build/bin").string() + "/"), std::nullopt);
  EXPECT_EQ(InstalledDataFolder(""), std::nullopt);
}

// A program told nothing takes the attached hardware: installed, in a bare
// folder, or where it cannot tell its folder (no /proc). Only the bin/ folder
// of a build, beside its CMakeCache.txt, keeps the simulator, and what the
// user set always stands.
TEST_F(WorkFolderTest, OnlyAProgramInItsBuildFolderToldNothingKeepsTheSimulator) {
  test::SimSettings sim;
  Write(root_ / "build/CMakeCache.txt", "# a build folder\n");
  fs::create_directories(root_ / "build/bin");
  fs::create_directories(root_ / "bare/bin");
  const std::string installed = ProgramFolder();
  const std::string build = (root_ / "build/bin").string() + "/";
  const std::string bare = (root_ / "bare/bin").string() + "/";
  const std::string unknown;
  struct Case {
    const char* set;  // nullptr: unset
    const std::string& folder;
    const char* after;  // nullptr: unset
  } cases[] = {
      {nullptr, installed, "auto"}, {"", installed, "auto"}, {"sim", installed, "sim"},
      {"ch341a", installed, "ch341a"}, {nullptr, unknown, "auto"}, {nullptr, bare, "auto"},
      {"sim", unknown, "sim"},        {nullptr, build, nullptr},   {"", build, ""},
  };
  for (const Case& c : cases) {
    if (c.set != nullptr) {
      sim.set(test::SimSetting::backend, c.set);
    } else {
      sim.unset(test::SimSetting::backend);
    }
    PreferAttachedHardware(c.folder);
    const char* now = std::getenv("OSTRAVE_BACKEND");
    const std::string label = std::string(c.set ? c.set : "(unset)") + " in '" + c.folder + "'";
    if (c.after == nullptr) {
      EXPECT_EQ(now, nullptr) << label;
    } else {
      ASSERT_NE(now, nullptr) << label;
      EXPECT_STREQ(now, c.after) << label;
    }
  }
}

TEST_F(WorkFolderTest, TheUserFolderFollowsXdgDataHome) {
  struct Case {
    const char* dataHome;
    const char* home;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"/data/here", "/home/u", "/data/here/qarm_brevix/"},
      {"/data/here/", "/home/u", "/data/here/qarm_brevix/"},
      {nullptr, "/home/u", "/home/u/.local/share/qarm_brevix/"},
      {"", "/home/u", "/home/u/.local/share/qarm_brevix/"},
      {"relative/data", "/home/u", "/home/u/.local/share/qarm_brevix/"},  // only absolute ones count
      {nullptr, nullptr, std::nullopt},
      {nullptr, "relative", std::nullopt},
  };
  for (const Case& c : cases) {
    test::ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserWorkFolder(), c.folder) << (c.dataHome ? c.dataHome : "(unset)") << " / "
                                          << (c.home ? c.home : "(unset)");
  }
}

TEST_F(WorkFolderTest, SeedingCopiesSoundsAndGuideAndKeepsTheUsersFiles) {
  Write(UserFolder() / "sound/del.wav", "my own");
  ASSERT_TRUE(SeedWorkFolder(Data().string() + "/", UserFolder().string() + "/"));
  EXPECT_EQ(Read(UserFolder() / "sound/mouthsound.wav"), "mouth");
  EXPECT_EQ(Read(UserFolder() / kHelpGuideName), "<html>guide</html>");
  EXPECT_EQ(Read(UserFolder() / "sound/del.wav"), "my own");
  EXPECT_FALSE(fs::exists(UserFolder() / kHelpFileName));  // none installed, none made up
}

TEST_F(WorkFolderTest, APreparedFolderIsKept) {
  test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
  test::ScopedEnv home("HOME", Home().c_str());
  const fs::path prepared = Elsewhere();
  Write(prepared / "QARMTam.ud", "data");
  fs::current_path(prepared);
  EXPECT_EQ(EnterWorkFolder(ProgramFolder()), std::nullopt);
  EXPECT_EQ(fs::current_path(), prepared);
  EXPECT_FALSE(fs::exists(UserFolder()));
}

TEST_F(WorkFolderTest, AnInstalledProgramStartedElsewhereMovesIntoTheSeededUserFolder) {
  test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
  test::ScopedEnv home("HOME", Home().c_str());
  fs::current_path(Elsewhere());
  EXPECT_EQ(EnterWorkFolder(ProgramFolder()), UserFolder().string() + "/");
  EXPECT_EQ(fs::current_path(), UserFolder());
  EXPECT_EQ(Read("sound/mouthsound.wav"), "mouth");
  EXPECT_TRUE(fs::is_empty(Elsewhere()));
}

TEST_F(WorkFolderTest, AProgramOutsideAnInstalledTreeStaysWhereItIsStarted) {
  test::ScopedEnv home("HOME", Home().c_str());
  fs::create_directories(root_ / "build/bin");
  fs::current_path(Elsewhere());
  EXPECT_EQ(EnterWorkFolder((root_ / "build/bin").string() + "/"), std::nullopt);
  EXPECT_EQ(fs::current_path(), Elsewhere());
  EXPECT_FALSE(fs::exists(UserFolder()));
}

TEST_F(WorkFolderTest, WithoutAHomeTheProgramStaysWhereItIsStarted) {
  test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
  test::ScopedEnv home("HOME", nullptr);
  fs::current_path(Elsewhere());
  EXPECT_EQ(EnterWorkFolder(ProgramFolder()), std::nullopt);
  EXPECT_EQ(fs::current_path(), Elsewhere());
}

}  // namespace
}  // namespace brevix::app
