#include "platform/named_mutex.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dynlib.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using brevix::platform::NamedMutex;
using brevix::platform::NamedMutexStatus;

// The lock files of this program's mutexes (and of its holder processes,
// which inherit the setting) go into a folder of its own, removed at exit.
const brevix::test::TempDir runtimeFolder("brevix-runtime");
const brevix::test::ScopedEnv runtimeSetting("XDG_RUNTIME_DIR", runtimeFolder.path());

std::string uniqueName(const std::string& base) {
  return base + " " + std::to_string(getpid());
}

// The holder process: it takes the mutex and keeps it while our end of its
// input pipe stays open.
class Holder {
 public:
  explicit Holder(const std::string& name) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const std::string program = brevix::platform::programFolder() + "platform_mutex_holder";
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(name.c_str()),
                            nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
  }
  ~Holder() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  std::string report() {
    std::string line;
    char c;
    while (read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Ends the process the orderly way and waits for it.
  void finish() {
    close(input_);
    input_ = -1;
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

TEST(NamedMutex, SecondProcessSeesItExistUntilTheHolderEnds) {
  const std::string name = uniqueName("QARM_Brevix Flash编程器.exe");
  Holder holder(name);
  ASSERT_EQ(holder.report(), "created");

  NamedMutex mine = NamedMutex::create(name);
  EXPECT_EQ(mine.status(), NamedMutexStatus::alreadyExists);
  EXPECT_FALSE(mine.held());

  holder.finish();
  NamedMutex again = NamedMutex::create(name);
  EXPECT_EQ(again.status(), NamedMutexStatus::created);
}

TEST(NamedMutex, KilledHolderFreesIt) {
  const std::string name = uniqueName("killed holder");
  Holder holder(name);
  ASSERT_EQ(holder.report(), "created");
  holder.kill();
  EXPECT_TRUE(NamedMutex::create(name).held());
}

TEST(NamedMutex, OurHolderBlocksAnotherProcess) {
  const std::string name = uniqueName("held here");
  NamedMutex mine = NamedMutex::create(name);
  ASSERT_TRUE(mine.held());
  Holder other(name);
  EXPECT_EQ(other.report(), "exists");
}

TEST(NamedMutex, SecondObjectInOneProcessSeesItExist) {
  const std::string name = uniqueName("same process");
  NamedMutex first = NamedMutex::create(name);
  ASSERT_EQ(first.status(), NamedMutexStatus::created);
  EXPECT_EQ(NamedMutex::create(name).status(), NamedMutexStatus::alreadyExists);

  // The probe pattern: take and release at once leaves it free.
  first.release();
  first.release();
  EXPECT_FALSE(first.held());
  EXPECT_TRUE(NamedMutex::create(name).held());
}

TEST(NamedMutex, MovedObjectKeepsHolding) {
  const std::string name = uniqueName("moved");
  NamedMutex target;
  {
    NamedMutex source = NamedMutex::create(name);
    target = std::move(source);
  }
  EXPECT_TRUE(target.held());
  EXPECT_EQ(NamedMutex::create(name).status(), NamedMutexStatus::alreadyExists);
}

TEST(NamedMutex, DifferentNamesDoNotMeet) {
  const std::string base = uniqueName("pair");
  NamedMutex a = NamedMutex::create(base + "/x");
  NamedMutex b = NamedMutex::create(base + "%2Fx");
  NamedMutex c = NamedMutex::create(base + "_x");
  EXPECT_TRUE(a.held());
  EXPECT_TRUE(b.held());
  EXPECT_TRUE(c.held());
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

TEST(NamedMutex, EveryNameStaysInsideTheLockFolder) {
  const std::string folder = folderOf(NamedMutex::lockFilePath("plain"));
  ASSERT_FALSE(folder.empty());
  const std::vector<std::string> names{"",        ".",          "..",       "../../etc/passwd",
                                       "/abs",    "a/../../b",  "名字.exe", std::string(1000, '/'),
                                       "\n\t\x01", std::string(3000, 'n')};
  for (const std::string& name : names) {
    const std::string path = NamedMutex::lockFilePath(name);
    EXPECT_EQ(folderOf(path), folder) << name;
    const std::string file = path.substr(path.rfind('/') + 1);
    EXPECT_LE(file.size(), 255u) << name;
    EXPECT_NE(file, ".");
    EXPECT_NE(file, "..");
  }
}

TEST(NamedMutex, LongNamesSharingAHeadStayApart) {
  const std::string head(400, 'h');
  EXPECT_NE(NamedMutex::lockFilePath(head + "1"), NamedMutex::lockFilePath(head + "2"));
}

// The fallback folder is the system's, not the test's: the test takes its
// lock file away again, and the folder when it made it.
TEST(NamedMutex, WithoutRuntimeFolderUsesAPrivateOne) {
  const std::string folder = "/tmp/brevix-" + std::to_string(geteuid());
  struct stat info {};
  const bool folderWasThere = lstat(folder.c_str(), &info) == 0;
  std::string lockFile;
  {
    const brevix::test::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    const std::string name = uniqueName("fallback");
    lockFile = NamedMutex::lockFilePath(name);
    const NamedMutex mutex = NamedMutex::create(name);
    EXPECT_EQ(folderOf(NamedMutex::lockFilePath("fallback")), folder);
    EXPECT_EQ(folderOf(lockFile), folder);
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_TRUE(mutex.held());
  }
  unlink(lockFile.c_str());
  if (!folderWasThere) rmdir(folder.c_str());
}

}  // namespace
