#include "app/image/modlog.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/app/image/file_test_support.h"
#include "tests/support/scoped_env.h"
#include "platform/file.h"

namespace brevix::app {
namespace {

using testing::FileSizeCap;
using testing::ReadText;
using testing::TempFolder;

const std::string kBegin =
    "\r\n---------------------------------------BEGIN---------------------------------------\r\n";
const std::string kEnd = "----------------------------------------END----------------------------------------";
constexpr std::time_t kMay1st = 1714558830;  // 2024-05-01 10:20:30 UTC

class ModLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::tzset();
    ASSERT_TRUE(log_.SetUp(folder_.Dir()));
  }
  void TearDown() override {
    tz_.reset();
    ::tzset();
  }

  std::string LogText() const { return ReadText(folder_.Path("log.txt")); }

  void SaveOfAbc() {
    log_.BeginLogBlock(false, "abc.bin", kMay1st);
    log_.AppendLogEntry(16, 0xFF, 0x5A);
    log_.AppendLogEntry(32, std::nullopt, 0x00);
    ASSERT_TRUE(log_.EndLogBlock(false, "abc.bin"));
  }

  TempFolder folder_;
  ModLog log_;

 private:
  std::optional<test::ScopedEnv> tz_{std::in_place, "TZ", "UTC"};
};

const std::string kAbcBlock = kBegin + "    2024-05-01 10:20:30 abc.bin 文件修改如下：\r\n" +
                              "        [00000010]: FF --> 5A\r\n" + "        [00000020]: null --> 00\r\n" + kEnd;

TEST_F(ModLogTest, SetUpCreatesAnEmptyLogAndRemembersItsFullPath) {
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(log_.Path(), std::filesystem::canonical(folder_.Path("log.txt")).string());
}

TEST_F(ModLogTest, SetUpKeepsAnExistingLog) {
  SaveOfAbc();
  ModLog again;
  ASSERT_TRUE(again.SetUp(folder_.Dir()));
  EXPECT_EQ(LogText(), kAbcBlock);
}

TEST_F(ModLogTest, FileSaveBlockListsEveryChangedByte) {
  SaveOfAbc();
  EXPECT_EQ(LogText(), kAbcBlock);
}

TEST_F(ModLogTest, AddressesAreEightUpperCaseDigits) {
  log_.BeginLogBlock(false, "x.rom", kMay1st);
  log_.AppendLogEntry(255, 0x0A, 0xBC);
  log_.AppendLogEntry(0xFFFFFFFFu, 0x00, 0xFF);
  ASSERT_TRUE(log_.EndLogBlock(false, "x.rom"));
  EXPECT_EQ(LogText(), kBegin + "    2024-05-01 10:20:30 x.rom 文件修改如下：\r\n" +
                           "        [000000FF]: 0A --> BC\r\n" + "        [FFFFFFFF]: 00 --> FF\r\n" + kEnd);
}

TEST_F(ModLogTest, SaveWithoutChangesStillWritesABlock) {
  log_.BeginLogBlock(false, "same.bin", kMay1st);
  ASSERT_TRUE(log_.EndLogBlock(false, "same.bin"));
  EXPECT_EQ(LogText(), kBegin + "    2024-05-01 10:20:30 same.bin 文件修改如下：\r\n" + kEnd);
}

TEST_F(ModLogTest, ChipSaveBlockNamesTheNewFileAndNoBytes) {
  log_.BeginLogBlock(true, "", kMay1st);
  ASSERT_TRUE(log_.EndLogBlock(true, "chip.bin"));
  EXPECT_EQ(LogText(), kBegin + "    2024-05-01 10:20:30 芯片内数据保存如下：\r\n" +
                           "        [chip dates]save as[chip.bin]\r\n" + kEnd);
}

TEST_F(ModLogTest, TwoBlocksAreSeparatedByOneLineBreak) {
  SaveOfAbc();
  SaveOfAbc();
  const std::string text = LogText();
  EXPECT_EQ(text, kAbcBlock + kAbcBlock);
  EXPECT_NE(text.find(kEnd + "\r\n---"), std::string::npos);
  EXPECT_EQ(text.find(kEnd + "\r\n\r\n"), std::string::npos);
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
}

TEST_F(ModLogTest, ManyEntriesAreAllWritten) {
  log_.BeginLogBlock(false, "big.bin", kMay1st);
  for (std::uint32_t a = 0; a < 10000; ++a) log_.AppendLogEntry(a, std::nullopt, 0x11);
  ASSERT_TRUE(log_.EndLogBlock(false, "big.bin"));
  const std::string text = LogText();
  const std::string line = "        [00000000]: null --> 11\r\n";
  EXPECT_EQ(text.size(), kBegin.size() + std::string("    2024-05-01 10:20:30 big.bin 文件修改如下：\r\n").size() +
                             10000 * line.size() + kEnd.size());
  EXPECT_NE(text.find("        [0000270F]: null --> 11\r\n" + kEnd), std::string::npos);
}

// The limit is checked on a sparse log, so no test writes 100 MiB.
struct LimitCase {
  std::int64_t size;
  bool emptied;
};

class ModLogLimitTest : public ModLogTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ModLogLimitTest, LogAtTheLimitIsEmptiedFirst) {
  {
    platform::File log = platform::File::open(folder_.Path("log.txt"), platform::FileAccess::readWrite,
                                              platform::FileShare::readWrite, platform::FileCreation::openExisting);
    ASSERT_TRUE(log.isOpen());
    ASSERT_TRUE(log.resize(GetParam().size));
  }
  SaveOfAbc();
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(folder_.Path("log.txt")));
  const auto block = static_cast<std::int64_t>(kAbcBlock.size());
  if (GetParam().emptied) {
    EXPECT_EQ(size, block);
    EXPECT_EQ(LogText(), kAbcBlock);
  } else {
    EXPECT_EQ(size, GetParam().size + block);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ModLogLimitTest,
                         ::testing::Values(LimitCase{104857600, true}, LimitCase{104857599, false},
                                           LimitCase{104857601, true}));

TEST_F(ModLogTest, AnUnwritableLogIsReportedAndHarmless) {
  std::filesystem::remove(folder_.Path("log.txt"));
  std::filesystem::create_directory(folder_.Path("log.txt"));
  log_.BeginLogBlock(false, "abc.bin", kMay1st);
  log_.AppendLogEntry(1, 2, 3);
  EXPECT_FALSE(log_.EndLogBlock(false, "abc.bin"));
}

// A write that fails part-way (a full disk) takes the block back out whole:
// the log reads as if the save had never begun a block, and the next block
// follows the last complete one.
TEST_F(ModLogTest, ABlockCutShortByAFullDiskIsTakenBackOut) {
  SaveOfAbc();
  const std::string before = LogText();
  {
    FileSizeCap cap(before.size() + 3000);  // room for the start of the block only
    log_.BeginLogBlock(false, "big.bin", kMay1st);
    for (std::uint32_t a = 0; a < 2000; ++a) log_.AppendLogEntry(a, 0x00, 0x11);
    EXPECT_FALSE(log_.EndLogBlock(false, "big.bin"));
    EXPECT_NE(log_.LastError(), 0);
  }
  EXPECT_EQ(LogText(), before);
  SaveOfAbc();
  EXPECT_EQ(LogText(), kAbcBlock + kAbcBlock);
}

// The descriptor at which this process has the log open, if any.
std::optional<int> OpenLogDescriptor(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target == path) return std::stoi(entry.path().filename().string());
  }
  return std::nullopt;
}

// Appending is how the log is opened, so that every block lands at the end
// and a log the system keeps append-only can still be written.
TEST_F(ModLogTest, TheLogIsOpenedForAppending) {
  log_.BeginLogBlock(false, "abc.bin", kMay1st);
  const std::optional<int> fd = OpenLogDescriptor(log_.Path());
  ASSERT_TRUE(fd.has_value()) << "the log is open while its block is written";
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(*fd));
  std::string key;
  std::string flags;
  while (info >> key && key != "flags:") {
  }
  info >> flags;
  EXPECT_NE(std::stoul(flags, nullptr, 8) & O_APPEND, 0u) << "flags " << flags;
  EXPECT_TRUE(log_.EndLogBlock(false, "abc.bin"));
}

// chattr +a: the file may only grow, at its end.
class AppendOnlyFile {
 public:
  explicit AppendOnlyFile(const std::string& path) : path_(path) { set_ = SetFlag(true); }
  ~AppendOnlyFile() {
    if (set_) SetFlag(false);
  }
  bool set() const { return set_; }

 private:
  bool SetFlag(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  std::string path_;
  bool set_ = false;
};

TEST_F(ModLogTest, AnAppendOnlyLogIsWritten) {
  SaveOfAbc();
  AppendOnlyFile appendOnly(folder_.Path("log.txt"));
  if (!appendOnly.set()) GTEST_SKIP() << "this file system or user cannot make a file append-only";
  ModLog again;
  ASSERT_TRUE(again.SetUp(folder_.Dir()));
  again.BeginLogBlock(false, "abc.bin", kMay1st);
  again.AppendLogEntry(16, 0xFF, 0x5A);
  again.AppendLogEntry(32, std::nullopt, 0x00);
  EXPECT_TRUE(again.EndLogBlock(false, "abc.bin"));
  EXPECT_EQ(LogText(), kAbcBlock + kAbcBlock);
}

}  // namespace
}  // namespace brevix::app
