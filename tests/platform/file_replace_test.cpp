#include "platform/file_replace.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/special_files.h"

namespace {

using namespace brevix::platform;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Names in `folder` other than `expected`: temporaries left behind.
std::vector<std::string> Leftovers(const std::string& folder, const std::vector<std::string>& expected) {
  std::vector<std::string> extra;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  return extra;
}

bool Replace(const std::string& target, const std::string& contents, bool* inPlace = nullptr) {
  FileReplacement replacement = FileReplacement::begin(target, static_cast<std::int64_t>(contents.size()));
  if (inPlace != nullptr) *inPlace = replacement.inPlace();
  return replacement.isOpen() && replacement.write(contents.data(), contents.size()) && replacement.commit();
}

class FileReplaceTest : public ::testing::Test {
 protected:
  // A test may have taken the folder's rights away.
  void TearDown() override { ::chmod(dir_.c_str(), 0700); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  brevix::test::TempDir folder_{"brevix-replace"};
  std::string dir_ = folder_.path();
};

// Every kind of target ends with the new content where the user looks for
// it; what the user sees of the file (link, mode, other names) stays.
struct TargetCase {
  const char* label;
  // Makes the folder; returns the path the save is given.
  std::string (*prepare)(const std::string& dir);
  const char* file;       // where the content must end up
  bool inPlace;           // the target itself rewritten
  mode_t mode;            // 0: whatever a new file gets
  std::vector<std::string> names;  // all the folder may hold afterwards
};

std::string Existing(const std::string& dir) {
  WriteAll(dir + "/a.bin", std::string(5000, 'o'));
  ::chmod((dir + "/a.bin").c_str(), 0640);
  return dir + "/a.bin";
}

class ReplaceTargetTest : public FileReplaceTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(ReplaceTargetTest, NewContentLandsAndTheTargetKeepsItsShape) {
  const TargetCase& c = GetParam();
  const std::string given = c.prepare(dir_);
  const ino_t inodeBefore = InodeOf(Path(c.file));
  const bool link = fs::is_symlink(given);
  bool inPlace = false;
  ASSERT_TRUE(Replace(given, "new content", &inPlace)) << c.label;
  EXPECT_EQ(inPlace, c.inPlace);
  EXPECT_EQ(ReadAll(Path(c.file)), "new content");
  EXPECT_EQ(ReadAll(given), "new content");
  if (c.mode != 0) {
    EXPECT_EQ(ModeOf(Path(c.file)), c.mode);
  }
  if (inodeBefore != 0) {
    EXPECT_EQ(InodeOf(Path(c.file)) == inodeBefore, c.inPlace);
  }
  EXPECT_EQ(fs::is_symlink(given), link) << "the link was replaced";
  EXPECT_EQ(Leftovers(dir_, c.names), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ReplaceTargetTest,
    ::testing::Values(
        TargetCase{"NewFile", [](const std::string& dir) { return dir + "/a.bin"; }, "a.bin", false, 0, {"a.bin"}},
        TargetCase{"ExistingFileKeepsItsMode", Existing, "a.bin", false, 0640, {"a.bin"}},
        TargetCase{"LinkStaysALink",
                   [](const std::string& dir) {
                     Existing(dir);
                     fs::create_symlink("a.bin", dir + "/link.bin");
                     return dir + "/link.bin";
                   },
                   "a.bin", false, 0640, {"a.bin", "link.bin"}},
        TargetCase{"ChainOfLinksIntoAnotherFolder",
                   [](const std::string& dir) {
                     fs::create_directory(dir + "/sub");
                     WriteAll(dir + "/sub/a.bin", "old");
                     fs::create_symlink("sub/a.bin", dir + "/one");
                     fs::create_symlink(dir + "/one", dir + "/two");
                     return dir + "/two";
                   },
                   "sub/a.bin", false, 0, {"sub", "one", "two"}},
        TargetCase{"DanglingLinkCreatesItsTarget",
                   [](const std::string& dir) {
                     fs::create_symlink("missing.bin", dir + "/link.bin");
                     return dir + "/link.bin";
                   },
                   "missing.bin", false, 0, {"missing.bin", "link.bin"}},
        TargetCase{"HardLinkedFileIsRewrittenForAllItsNames",
                   [](const std::string& dir) {
                     Existing(dir);
                     fs::create_hard_link(dir + "/a.bin", dir + "/other.bin");
                     return dir + "/other.bin";
                   },
                   "a.bin", true, 0640, {"a.bin", "other.bin"}}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.label); });

// What cannot be replaced is refused before anything is written.
struct RefusalCase {
  const char* label;
  std::string (*prepare)(const std::string& dir);
  int error;
};

class ReplaceRefusalTest : public FileReplaceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ReplaceRefusalTest, IsRefusedAndLeavesTheFolderAlone) {
  const RefusalCase& c = GetParam();
  const std::string given = c.prepare(dir_);
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(dir_)) before.push_back(entry.path().filename().string());
  FileReplacement replacement = FileReplacement::begin(given, 4);
  EXPECT_FALSE(replacement.isOpen());
  EXPECT_EQ(replacement.error(), c.error) << std::strerror(replacement.error());
  EXPECT_FALSE(replacement.commit());
  EXPECT_EQ(Leftovers(dir_, before), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ReplaceRefusalTest,
    ::testing::Values(RefusalCase{"Folder",
                                  [](const std::string& dir) {
                                    fs::create_directory(dir + "/sub");
                                    return dir + "/sub";
                                  },
                                  EISDIR},
                      RefusalCase{"Fifo",
                                  [](const std::string& dir) {
                                    ::mkfifo((dir + "/pipe").c_str(), 0600);
                                    return dir + "/pipe";
                                  },
                                  kNotRegularFile},
                      RefusalCase{"LinkToADevice",
                                  [](const std::string& dir) {
                                    fs::create_symlink("/dev/null", dir + "/null.bin");
                                    return dir + "/null.bin";
                                  },
                                  kNotRegularFile},
                      RefusalCase{"MissingFolder", [](const std::string& dir) { return dir + "/no/such.bin"; }, ENOENT},
                      RefusalCase{"LinkLoop",
                                  [](const std::string& dir) {
                                    fs::create_symlink("b", dir + "/a");
                                    fs::create_symlink("a", dir + "/b");
                                    return dir + "/a";
                                  },
                                  ELOOP}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

// A disk that fills up while the new content goes out costs nothing of the
// old: the target is whole and the temporary file gone. Each way to fill it
// is a row; the real small file system needs the right to mount.
struct FullCase {
  const char* label;
  bool smallDisk;  // a real 64 KiB tmpfs; otherwise a cap on file sizes
  bool hardLinked; // in place: the space is reserved before a byte changes
};

class ReplaceFullDiskTest : public ::testing::TestWithParam<FullCase> {};

TEST_P(ReplaceFullDiskTest, OldContentSurvives) {
  const FullCase& c = GetParam();
  std::optional<brevix::testing::SmallDisk> disk;
  std::optional<brevix::test::TempDir> folder;
  std::string dir;
  if (c.smallDisk) {
    disk.emplace(64 * 1024);
    if (!disk->available()) GTEST_SKIP() << "cannot mount a small file system here";
    dir = disk->Dir();
  } else {
    dir = folder.emplace("brevix-replace").path();
  }
  const std::string target = dir + "/a.bin";
  const std::string old(16 * 1024, 'o');
  WriteAll(target, old);
  std::vector<std::string> names = {"a.bin"};
  if (c.hardLinked) {
    fs::create_hard_link(target, dir + "/b.bin");
    names.push_back("b.bin");
  }
  if (c.smallDisk) {
    ASSERT_TRUE(brevix::testing::FillDisk(dir + "/filler", 16 * 1024));
    names.push_back("filler");
  }
  const std::string fresh(40 * 1024, 'n');
  bool done;
  {
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    auto* const handler = std::signal(SIGXFSZ, SIG_IGN);
    if (!c.smallDisk) {
      rlimit cap = previous;
      cap.rlim_cur = 20 * 1024;
      ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    done = Replace(target, fresh);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
  }
  EXPECT_FALSE(done);
  EXPECT_EQ(ReadAll(target), old);
  EXPECT_EQ(Leftovers(dir, names), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplaceFullDiskTest,
                         ::testing::Values(FullCase{"FileSizeCap", false, false},
                                           FullCase{"SmallDisk", true, false},
                                           FullCase{"SmallDiskInPlace", true, true}),
                         [](const ::testing::TestParamInfo<FullCase>& info) { return std::string(info.param.label); });

TEST_F(FileReplaceTest, ReadOnlyFileSystemRefusesAndKeepsTheFile) {
  brevix::testing::SmallDisk disk(64 * 1024);
  if (!disk.available()) GTEST_SKIP() << "cannot mount a small file system here";
  WriteAll(disk.Path("a.bin"), "old");
  ASSERT_EQ(::mount(nullptr, disk.Dir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_FALSE(Replace(disk.Path("a.bin"), "new"));
  EXPECT_EQ(ReadAll(disk.Path("a.bin")), "old");
}

TEST_F(FileReplaceTest, AbandonedReplacementLeavesTheTargetAlone) {
  WriteAll(Path("a.bin"), "old");
  {
    FileReplacement replacement = FileReplacement::begin(Path("a.bin"), 3);
    ASSERT_TRUE(replacement.isOpen());
    EXPECT_TRUE(replacement.write("new", 3));
    EXPECT_TRUE(fs::exists(replacement.writingPath()));
  }
  EXPECT_EQ(ReadAll(Path("a.bin")), "old");
  EXPECT_EQ(Leftovers(dir_, {"a.bin"}), std::vector<std::string>{});
}

// A folder that refuses new files still lets its writable files be saved:
// in place. Run as a user without rights to the folder (root sees through
// modes, so it drops to "nobody" in a child process).
TEST_F(FileReplaceTest, FileInAFolderWithoutWriteRightsIsRewrittenInPlace) {
  WriteAll(Path("a.bin"), std::string(100, 'o'));
  ASSERT_EQ(::chmod(Path("a.bin").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  auto attempt = [&] {
    bool inPlace = false;
    const bool saved = Replace(Path("a.bin"), "new", &inPlace);
    const bool missingRefused = !FileReplacement::begin(Path("b.bin"), 1).isOpen();
    return saved && inPlace && missingRefused && ReadAll(Path("a.bin")) == "new";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(attempt());
  } else {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(dropped && attempt() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ReadAll(Path("a.bin")), "new");
  EXPECT_EQ(Leftovers(dir_, {"a.bin"}), std::vector<std::string>{});
}

// --- What a replacement leaves when its process dies ------------------------

// A process id that no process has now: a child's, once it has ended.
pid_t EndedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A temporary's name as a replacement by process `pid` gives it.
std::string TemporaryName(const std::string& target, long pid) {
  char unique[64];
  std::snprintf(unique, sizeof unique, "%lx-1f3a9c-0", pid);
  return "." + target + "." + unique + ".tmp";
}

struct LeftoverCase {
  const char* label;
  // Makes the entry in `dir`, for a writer that ended (`ended`) or runs
  // (this process); returns its name.
  std::string (*make)(const std::string& dir, pid_t ended);
  bool lockedByAWriter;  // a writer somewhere holds its lock
  bool removedForA;      // a.bin's leftovers are cleared
  bool removedInFolder;  // the folder's leftovers are cleared
};

std::string Made(const std::string& dir, const std::string& name) {
  WriteAll(dir + "/" + name, "half");
  return name;
}

class LeftoverTest : public FileReplaceTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTest, OnlyOursThatNoLiveWriterHoldsAreRemoved) {
  const LeftoverCase& c = GetParam();
  WriteAll(Path("a.bin"), "old");
  const std::string name = c.make(dir_, EndedProcessId());
  std::optional<File> writer;
  if (c.lockedByAWriter) {
    writer = File::open(Path(name), FileAccess::write, FileShare::none, FileCreation::openExisting);
    ASSERT_TRUE(writer->isOpen());
  }
  const auto present = [&] { return fs::exists(fs::symlink_status(Path(name))); };
  EXPECT_EQ(FileReplacement::removeLeftovers(Path("a.bin")), c.removedForA ? 1 : 0);
  EXPECT_EQ(present(), !c.removedForA);
  EXPECT_EQ(FileReplacement::removeLeftoversIn(dir_), !c.removedForA && c.removedInFolder ? 1 : 0);
  EXPECT_EQ(present(), !c.removedForA && !c.removedInFolder);
  EXPECT_EQ(ReadAll(Path("a.bin")), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LeftoverTest,
    ::testing::Values(
        LeftoverCase{"OfAnEndedWriter",
                     [](const std::string& dir, pid_t ended) { return Made(dir, TemporaryName("a.bin", ended)); },
                     false, true, true},
        // Its writer may be between creating the file and locking it.
        LeftoverCase{"OfAWriterThatRuns",
                     [](const std::string& dir, pid_t) { return Made(dir, TemporaryName("a.bin", ::getpid())); },
                     false, false, false},
        // The writer's id means nothing here (another pid namespace), its lock does.
        LeftoverCase{"LockedByItsWriter",
                     [](const std::string& dir, pid_t ended) { return Made(dir, TemporaryName("a.bin", ended)); },
                     true, false, false},
        LeftoverCase{"OfAnotherTarget",
                     [](const std::string& dir, pid_t ended) { return Made(dir, TemporaryName("b.bin", ended)); },
                     false, false, true},
        LeftoverCase{"NotHidden",
                     [](const std::string& dir, pid_t ended) {
                       return Made(dir, TemporaryName("a.bin", ended).substr(1));
                     },
                     false, false, false},
        LeftoverCase{"AnotherProgramsTemporary", [](const std::string& dir, pid_t) { return Made(dir, ".a.bin.tmp"); },
                     false, false, false},
        LeftoverCase{"AnotherProgramsNumberedTemporary",
                     [](const std::string& dir, pid_t) { return Made(dir, ".a.bin.12345.tmp"); }, false, false,
                     false},
        LeftoverCase{"AnEditorsSwapFile", [](const std::string& dir, pid_t) { return Made(dir, ".a.bin.swp"); },
                     false, false, false},
        LeftoverCase{"NotHexadecimal",
                     [](const std::string& dir, pid_t) { return Made(dir, ".a.bin.zz-1f3a9c-0.tmp"); }, false,
                     false, false},
        LeftoverCase{"AFolderOfThatName",
                     [](const std::string& dir, pid_t ended) {
                       const std::string name = TemporaryName("a.bin", ended);
                       fs::create_directory(dir + "/" + name);
                       return name;
                     },
                     false, false, false},
        LeftoverCase{"ALinkOfThatName",
                     [](const std::string& dir, pid_t ended) {
                       const std::string name = TemporaryName("a.bin", ended);
                       fs::create_symlink(dir + "/a.bin", dir + "/" + name);
                       return name;
                     },
                     false, false, false}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.label); });

// A writer killed mid-save leaves its temporary; the next save of that
// file takes it away, and nothing else.
TEST_F(FileReplaceTest, TheNextSaveRemovesWhatAKilledSaveLeft) {
  WriteAll(Path("a.bin"), "old");
  WriteAll(Path(".a.bin.tmp"), "another program's");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileReplacement replacement = FileReplacement::begin(Path("a.bin"), 4);
    const bool begun = replacement.isOpen() && replacement.write("half", 4);
    ::_exit(begun ? 0 : 1);  // dies without commit or abandon
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(Leftovers(dir_, {"a.bin", ".a.bin.tmp"}).size(), 1u) << "the killed save left its temporary";
  EXPECT_TRUE(Replace(Path("a.bin"), "new"));
  EXPECT_EQ(ReadAll(Path("a.bin")), "new");
  EXPECT_EQ(Leftovers(dir_, {"a.bin", ".a.bin.tmp"}), std::vector<std::string>{});
}

}  // namespace
