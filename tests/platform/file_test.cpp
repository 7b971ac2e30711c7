#include "platform/file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace brevix::platform;
namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return (folder_ / name).string(); }

  std::string writeFile(const char* name, const std::string& contents) {
    File file = File::open(path(name), FileAccess::write, FileShare::none, FileCreation::createAlways);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.write(contents.data(), contents.size()), static_cast<std::int64_t>(contents.size()));
    return path(name);
  }

  brevix::test::TempDir dir_{"file-test"};
  fs::path folder_ = dir_.path();
};

struct ShareCase {
  FileShare first;
  FileShare second;
  bool secondOpens;
};

class FileShareTest : public FileTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(FileShareTest, SecondOpenFollowsTheShareModes) {
  const std::string name = writeFile("shared.bin", "data");
  const ShareCase c = GetParam();
  File first = File::open(name, FileAccess::read, c.first, FileCreation::openExisting);
  ASSERT_TRUE(first.isOpen());
  File second = File::open(name, FileAccess::readWrite, c.second, FileCreation::openExisting);
  EXPECT_EQ(second.isOpen(), c.secondOpens);
  if (!c.secondOpens) {
    EXPECT_EQ(second.error(), EWOULDBLOCK);
  }

  // Closing frees the file again.
  first.close();
  second.close();
  EXPECT_TRUE(File::open(name, FileAccess::read, FileShare::none, FileCreation::openExisting).isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FileShareTest,
    ::testing::Values(ShareCase{FileShare::none, FileShare::none, false},
                      ShareCase{FileShare::none, FileShare::readWrite, false},
                      ShareCase{FileShare::read, FileShare::none, false},
                      ShareCase{FileShare::readWrite, FileShare::none, false},
                      ShareCase{FileShare::read, FileShare::read, true},
                      ShareCase{FileShare::readWrite, FileShare::readWrite, true},
                      ShareCase{FileShare::read, FileShare::readWrite, true}));

TEST_F(FileTest, RefusedTruncatingOpenLeavesTheContents) {
  const std::string name = writeFile("held.bin", "precious");
  File holder = File::open(name, FileAccess::read, FileShare::none, FileCreation::openExisting);
  ASSERT_TRUE(holder.isOpen());
  File intruder = File::open(name, FileAccess::write, FileShare::none, FileCreation::createAlways);
  EXPECT_FALSE(intruder.isOpen());
  EXPECT_EQ(holder.size(), 8);
}

TEST_F(FileTest, OffsetsBeyondFourGibibytes) {
  constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 3;
  File file = File::open(path("sparse.bin"), FileAccess::readWrite, FileShare::none,
                         FileCreation::createAlways);
  ASSERT_TRUE(file.isOpen());
  ASSERT_EQ(file.seek(kFar), kFar);
  ASSERT_EQ(file.write("tail", 4), 4);
  EXPECT_EQ(file.size(), kFar + 4);
  EXPECT_EQ(file.position(), kFar + 4);

  EXPECT_EQ(file.seek(-4, SeekFrom::end), kFar);
  char back[5] = {};
  EXPECT_EQ(file.read(back, 4), 4);
  EXPECT_STREQ(back, "tail");

  // A gap reads as zeros; a read at the end returns 0.
  EXPECT_EQ(file.seek(kFar - 2), kFar - 2);
  char gap[2] = {1, 1};
  EXPECT_EQ(file.read(gap, 2), 2);
  EXPECT_EQ(gap[0] | gap[1], 0);
  EXPECT_EQ(file.seek(0, SeekFrom::end), kFar + 4);
  EXPECT_EQ(file.read(back, 4), 0);

  ASSERT_TRUE(file.resize(std::int64_t{6} << 30));
  EXPECT_EQ(file.size(), std::int64_t{6} << 30);
  ASSERT_TRUE(file.resize(10));
  EXPECT_EQ(file.size(), 10);
  EXPECT_TRUE(file.flush());
}

TEST_F(FileTest, ReadFillsTheBufferUpToTheEnd) {
  const std::string name = writeFile("short.bin", "abcdef");
  File file = File::open(name, FileAccess::read, FileShare::read, FileCreation::openExisting);
  char buffer[16] = {};
  EXPECT_EQ(file.read(buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "abcdef");
}

struct CreationCase {
  const char* label;
  bool exists;
  FileCreation creation;
  int error;           // 0: opens
  std::int64_t size;   // after opening
};

class FileCreationTest : public FileTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(FileCreationTest, OpensOrFailsWithErrno) {
  const CreationCase c = GetParam();
  const std::string name = path("target.bin");
  if (c.exists) writeFile("target.bin", "12345");
  File file = File::open(name, FileAccess::readWrite, FileShare::none, c.creation);
  EXPECT_EQ(file.isOpen(), c.error == 0) << c.label;
  EXPECT_EQ(file.error(), c.error) << c.label;
  if (file.isOpen()) {
    EXPECT_EQ(file.size(), c.size) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dispositions, FileCreationTest,
    ::testing::Values(CreationCase{"open missing", false, FileCreation::openExisting, ENOENT, 0},
                      CreationCase{"open present", true, FileCreation::openExisting, 0, 5},
                      CreationCase{"always, missing", false, FileCreation::openAlways, 0, 0},
                      CreationCase{"always, present", true, FileCreation::openAlways, 0, 5},
                      CreationCase{"create, present", true, FileCreation::createAlways, 0, 0},
                      CreationCase{"new, present", true, FileCreation::createNew, EEXIST, 0},
                      CreationCase{"new, missing", false, FileCreation::createNew, 0, 0},
                      CreationCase{"truncate, missing", false, FileCreation::truncateExisting, ENOENT, 0},
                      CreationCase{"truncate, present", true, FileCreation::truncateExisting, 0, 0}));

TEST_F(FileTest, FolderIsNotAFile) {
  File file = File::open(folder_.string(), FileAccess::read, FileShare::read, FileCreation::openExisting);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.error(), EISDIR);
}

TEST_F(FileTest, MovedFileKeepsItsLock) {
  const std::string name = writeFile("moved.bin", "x");
  File target;
  {
    File source = File::open(name, FileAccess::read, FileShare::none, FileCreation::openExisting);
    target = std::move(source);
  }
  EXPECT_TRUE(target.isOpen());
  EXPECT_FALSE(File::open(name, FileAccess::read, FileShare::read, FileCreation::openExisting).isOpen());
}

TEST_F(FileTest, ClosedFileReportsBadDescriptor) {
  File file;
  EXPECT_EQ(file.read(nullptr, 0), 0);
  char byte;
  EXPECT_EQ(file.read(&byte, 1), -1);
  EXPECT_EQ(file.error(), EBADF);
  EXPECT_EQ(file.seek(0), -1);
}

// Nothing that stands in a file's place may hold the caller: each open is
// refused at once, and what was there stays as it was.
struct SpecialCase {
  const char* label;
  brevix::testing::Special kind;
  FileAccess access;
  FileCreation creation;
};

class SpecialFileTest : public FileTest, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialFileTest, IsRefusedWithoutWaiting) {
  const SpecialCase c = GetParam();
  const std::string name = path("special");
  int socketFd = -1;
  ASSERT_TRUE(brevix::testing::MakeSpecial(c.kind, name, socketFd)) << std::strerror(errno);
  struct stat before {};
  ASSERT_EQ(::stat(name.c_str(), &before), 0);
  int error = 0;
  const bool finished = brevix::testing::FinishesWithin(
      std::chrono::seconds(10),
      [&] {
        File file = File::open(name, c.access, FileShare::readWrite, c.creation);
        error = file.isOpen() ? 0 : file.error();
      },
      [&] { brevix::testing::ReleaseFifo(name); });
  if (socketFd >= 0) ::close(socketFd);
  ASSERT_TRUE(finished) << c.label << ": the open blocked";
  EXPECT_EQ(error, kNotRegularFile) << c.label;
  struct stat after {};
  ASSERT_EQ(::stat(name.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode) << c.label;
}

using brevix::testing::Special;
INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFileTest,
    ::testing::Values(SpecialCase{"FifoRead", Special::fifo, FileAccess::read, FileCreation::openExisting},
                      SpecialCase{"FifoWrite", Special::fifo, FileAccess::write, FileCreation::openAlways},
                      SpecialCase{"FifoRecreate", Special::fifo, FileAccess::readWrite, FileCreation::createAlways},
                      SpecialCase{"LinkToFifo", Special::linkToFifo, FileAccess::readWrite, FileCreation::openAlways},
                      SpecialCase{"Socket", Special::socket, FileAccess::read, FileCreation::openExisting},
                      SpecialCase{"DeviceRead", Special::charDevice, FileAccess::read, FileCreation::openExisting},
                      SpecialCase{"DeviceWrite", Special::charDevice, FileAccess::write, FileCreation::createAlways}),
    [](const ::testing::TestParamInfo<SpecialCase>& info) { return std::string(info.param.label); });

// Another program's change, as seen from a file opened before it. A rewrite
// is dated a second later, as it would be by a program run meanwhile.
struct ChangeCase {
  const char* label;
  void (*change)(const std::string& path);
  bool sameIdentity;
};

void LaterDated(const std::string& path) {
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  timespec times[2] = {info.st_atim, info.st_mtim};
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void Rewrite(const std::string& path, const std::string& contents) {
  File file = File::open(path, FileAccess::write, FileShare::readWrite, FileCreation::createAlways);
  ASSERT_EQ(file.write(contents.data(), contents.size()), static_cast<std::int64_t>(contents.size()));
  file.close();
  LaterDated(path);
}

class FileIdentityTest : public FileTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FileIdentityTest, TellsTheOpenedFileFromWhatIsThereNow) {
  const std::string name = writeFile("image.bin", "original");
  File opened = File::open(name, FileAccess::read, FileShare::readWrite, FileCreation::openExisting);
  const std::optional<FileIdentity> before = opened.identity();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 8);
  EXPECT_EQ(File::identityOf(name), before);
  GetParam().change(name);
  const std::optional<FileIdentity> now = File::identityOf(name);
  EXPECT_EQ(now.has_value() && *now == *before, GetParam().sameIdentity) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileIdentityTest,
    ::testing::Values(ChangeCase{"Untouched", [](const std::string&) {}, true},
                      ChangeCase{"ReadByOthers",
                                 [](const std::string& p) {
                                   char buffer[8];
                                   File::open(p, FileAccess::read, FileShare::readWrite, FileCreation::openExisting)
                                       .read(buffer, sizeof buffer);
                                 },
                                 true},
                      ChangeCase{"RenamedOver",
                                 [](const std::string& p) {
                                   const std::string other = p + ".new";
                                   Rewrite(other, "original");
                                   std::filesystem::rename(other, p);
                                 },
                                 false},
                      ChangeCase{"RewrittenSameSize", [](const std::string& p) { Rewrite(p, "changed!"); }, false},
                      ChangeCase{"RewrittenLonger", [](const std::string& p) { Rewrite(p, "original+"); }, false},
                      ChangeCase{"Removed", [](const std::string& p) { std::filesystem::remove(p); }, false}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

// A full disk stops a write part-way; the caller learns how far it got.
TEST_F(FileTest, WriteCountedTellsHowMuchReachedAFullDisk) {
  File file = File::open(path("full.bin"), FileAccess::write, FileShare::none, FileCreation::createAlways);
  ASSERT_TRUE(file.isOpen());
  const std::string data(10000, 'x');
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  auto* const handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit cap = previous;
  cap.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &cap);
  const std::size_t written = file.writeCounted(data.data(), data.size());
  const int error = file.error();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(written, 4096u);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(file.size(), 4096);
  EXPECT_EQ(file.writeCounted(data.data(), 100), 100u);
  EXPECT_EQ(file.error(), 0);
}

}  // namespace
