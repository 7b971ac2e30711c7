// The files of qarm_flash on a real disk: FILE to burn is read as it is
// and refused when it is no file or empty; FILE of a read appears only
// whole, keeps its permissions and its link, and a failed read leaves it
// as it was with nothing beside it.
#include "cli/image_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace brevix::cli {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class ImageFilesTest : public ::testing::Test {
 protected:
  // A test may have taken the folder's rights away.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // What a read does with the target: the chip's bytes into the temporary
  // file, then the commit.
  static bool Fill(ReadTarget& target, const Bytes& bytes) {
    std::ofstream out(target.ChipImagePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return target.OpenChipImage() == 1;
  }

  test::TempDir tmp_{"brevix-cli-files"};
  fs::path dir_ = tmp_.path();
};

TEST_F(ImageFilesTest, AnImageIsReadInPlaceAndACutShortOneDeliversLess) {
  Bytes bytes(10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  Write("a.bin", bytes);
  std::string why;
  std::unique_ptr<ImageSource> source = ImageSource::Open(Path("a.bin"), why);
  ASSERT_TRUE(source) << why;
  auto image = std::make_unique<ImageFile>(*source);
  EXPECT_EQ(image->WorkingLength(), 10000u);
  Bytes block(4096);
  ASSERT_EQ(image->ReadWorking(8192, block.data(), block.size()), 10000u - 8192u);
  EXPECT_TRUE(std::equal(bytes.begin() + 8192, bytes.end(), block.begin()));

  fs::resize_file(Path("a.bin"), 5000);  // cut short under the burn
  EXPECT_EQ(image->ReadWorking(4096, block.data(), block.size()), 5000u - 4096u);
  EXPECT_EQ(image->ReadWorking(8192, block.data(), block.size()), 0u);
}

TEST_F(ImageFilesTest, AnImageThatIsNoFileOrEmptyIsRefused) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  Write("empty.bin", {});
  struct Case {
    const char* name;
    std::string why;
  };
  const Case cases[] = {
      {"fifo", Path("fifo") + " is not a regular file: give the image file itself, or - for the standard input"},
      {"empty.bin", Path("empty.bin") + " is empty: there is nothing to put into the chip"},
      {"missing.bin", Path("missing.bin") + " cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ImageSource::Open(Path(c.name), why)) << c.name;
    EXPECT_EQ(why, c.why);
  }
}

TEST_F(ImageFilesTest, ANewFileAppearsOnlyWholeWithTheGivenPermissions) {
  std::string why;
  auto target = ReadTarget::Prepare(Path("copy.bin"), 0640, why);
  ASSERT_TRUE(target) << why;
  EXPECT_FALSE(fs::exists(Path("copy.bin")));  // only the hidden temporary file so far
  ASSERT_TRUE(Fill(*target, Bytes(3000, 0xA5)));
  target.reset();
  EXPECT_EQ(Read(Path("copy.bin")), Bytes(3000, 0xA5));
  EXPECT_EQ(fs::status(Path("copy.bin")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(), std::vector<std::string>{"copy.bin"});
}

TEST_F(ImageFilesTest, AFailedReadLeavesTheOldFileAndNothingBesideIt) {
  Write("copy.bin", Bytes(100, 0x11));
  std::string why;
  {
    auto target = ReadTarget::Prepare(Path("copy.bin"), 0644, why);
    ASSERT_TRUE(target) << why;
    std::ofstream(target->ChipImagePath(), std::ios::binary) << "half";
  }  // no commit: the read failed
  EXPECT_EQ(Read(Path("copy.bin")), Bytes(100, 0x11));
  EXPECT_EQ(Names(), std::vector<std::string>{"copy.bin"});
}

TEST_F(ImageFilesTest, AnExistingFileKeepsItsPermissionsAndALinkStaysALink) {
  Write("real.bin", Bytes(10, 0));
  fs::permissions(Path("real.bin"), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  fs::create_symlink("real.bin", Path("link.bin"));
  std::string why;
  auto target = ReadTarget::Prepare(Path("link.bin"), 0666, why);
  ASSERT_TRUE(target) << why;
  ASSERT_TRUE(Fill(*target, Bytes(20, 0x42)));
  EXPECT_TRUE(fs::is_symlink(Path("link.bin")));
  EXPECT_EQ(Read(Path("real.bin")), Bytes(20, 0x42));
  EXPECT_EQ(fs::status(Path("real.bin")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ImageFilesTest, ATargetThatCannotBeWrittenIsRefusedBeforeTheChipIsRead) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  std::string why;
  EXPECT_FALSE(ReadTarget::Prepare(Path("fifo"), 0644, why));
  EXPECT_EQ(why, Path("fifo") + " is not a regular file: give the name of a file to write, or - for the standard output");
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  fs::create_directory(Path("locked"));
  fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  EXPECT_FALSE(ReadTarget::Prepare(Path("locked/copy.bin"), 0644, why));
  EXPECT_EQ(why, Path("locked/copy.bin") + " cannot be written: Permission denied in " + Path("locked"));
}

// The longest name a folder takes (255 bytes) still gets a temporary file
// beside it: the temporary name is short whatever FILE is called.
TEST_F(ImageFilesTest, TheLongestNameIsReadIntoAndNothingElseStays) {
  const std::string name(255, 'n');
  std::string why;
  auto target = ReadTarget::Prepare(Path(name), 0644, why);
  ASSERT_TRUE(target) << why;
  EXPECT_LT(fs::path(target->ChipImagePath()).filename().string().size(), 32u);
  ASSERT_TRUE(Fill(*target, Bytes(64, 0x5A)));
  target.reset();
  EXPECT_EQ(Read(Path(name)), Bytes(64, 0x5A));
  EXPECT_EQ(Names(), std::vector<std::string>{name});
}

// A line feed or an escape in a name would break the one-line message.
TEST_F(ImageFilesTest, ControlCharactersOfANameAreEscapedInItsMessage) {
  std::string why;
  EXPECT_FALSE(ImageSource::Open(Path("a\nb\x1b[2Jc.bin"), why));
  EXPECT_EQ(why, Path("a\\nb\\x1B[2Jc.bin") + " cannot be read: No such file or directory");
  EXPECT_EQ(ShownName("-"), "the standard input");
  EXPECT_EQ(ShownName("-", true), "the standard output");
  EXPECT_EQ(ShownName("./-"), "./-");
}

// The standard input taken as FILE: all of it first, in a file nobody else
// can open; an empty one, or a terminal, is refused.
class StandardStreamTest : public ImageFilesTest {
 protected:
  // Runs `action` with `fd` (0 or 1) on `path`, then puts the stream back.
  template <typename Action>
  static void With(int fd, const std::string& path, int flags, Action action) {
    const int saved = ::dup(fd);
    const int file = ::open(path.c_str(), flags, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, fd);
    ::close(file);
    action();
    ::dup2(saved, fd);
    ::close(saved);
  }
};

TEST_F(StandardStreamTest, TheStandardInputIsKeptWholeBeforeItIsUsed) {
  Bytes bytes(200000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  Write("in.bin", bytes);
  std::unique_ptr<ImageSource> source;
  std::string why;
  const std::string tmp = Path("tmp");
  fs::create_directory(tmp);
  {
    const test::ScopedEnv temporary("TMPDIR", tmp);
    With(STDIN_FILENO, Path("in.bin"), O_RDONLY, [&] { source = ImageSource::Open("-", why); });
  }
  ASSERT_TRUE(source) << why;
  EXPECT_EQ(source->Length(), bytes.size());
  Bytes back(bytes.size());
  EXPECT_EQ(source->Read(0, back.data(), back.size()), bytes.size());
  EXPECT_EQ(back, bytes);
  EXPECT_TRUE(fs::is_empty(tmp)) << "the kept copy has no name";

  Write("empty.bin", {});
  With(STDIN_FILENO, Path("empty.bin"), O_RDONLY, [&] { source = ImageSource::Open("-", why); });
  EXPECT_FALSE(source);
  EXPECT_EQ(why, "the standard input is empty: there is nothing to put into the chip");
}

TEST_F(StandardStreamTest, AReadIntoTheStandardOutputGivesItTheBytesOnlyWhenWhole) {
  const std::string tmp = Path("tmp");
  fs::create_directory(tmp);
  std::string why;
  std::unique_ptr<ReadTarget> target;
  {
    const test::ScopedEnv temporary("TMPDIR", tmp);
    target = ReadTarget::Prepare("-", 0644, why);
  }
  ASSERT_TRUE(target) << why;
  EXPECT_EQ(fs::path(target->ChipImagePath()).parent_path(), fs::path(tmp));
  {
    std::ofstream out(target->ChipImagePath(), std::ios::binary | std::ios::trunc);
    out << "the chip's bytes";
  }
  bool whole = false;
  With(STDOUT_FILENO, Path("out.bin"), O_WRONLY | O_CREAT | O_TRUNC, [&] { whole = target->OpenChipImage(); });
  EXPECT_TRUE(whole);
  EXPECT_EQ(Read(Path("out.bin")), (Bytes{'t', 'h', 'e', ' ', 'c', 'h', 'i', 'p', '\'', 's', ' ', 'b', 'y', 't', 'e', 's'}));
  target.reset();
  EXPECT_TRUE(fs::is_empty(tmp));

  // A read that failed leaves the standard output without a byte.
  target = ReadTarget::Prepare("-", 0644, why);
  ASSERT_TRUE(target) << why;
  target.reset();
  EXPECT_EQ(Read(Path("out.bin")).size(), 16u);
}

}  // namespace
}  // namespace brevix::cli
