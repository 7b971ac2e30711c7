#include "platform/file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace brevix::platform;
namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("file-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const char* name) const { return (folder_ / name).string(); }

  std::string writeFile(const char* name, const std::string& contents) {
    File file = File::open(path(name), FileAccess::write, FileShare::none, FileCreation::createAlways);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.write(contents.data(), contents.size()), static_cast<std::int64_t>(contents.size()));
    return path(name);
  }

  fs::path folder_;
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

}  // namespace
