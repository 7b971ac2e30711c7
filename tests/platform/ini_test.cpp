#include "platform/ini.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "tests/platform/special_files.h"

namespace {

using namespace brevix::platform;

struct IntCase {
  const char* label;
  const char* text;
  const char* section;
  const char* key;
  int expected;  // with fallback -7
};

class ProfileIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ProfileIntTest, ReadsLikeThePrivateProfile) {
  const IntCase c = GetParam();
  EXPECT_EQ(profileInt(IniFile::parse(c.text), c.section, c.key, -7), c.expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileIntTest,
    ::testing::Values(
        IntCase{"plain", "[Comm]\nLog=1\n", "Comm", "Log", 1},
        IntCase{"case of names", "[COMM]\nlOg=3\n", "comm", "LOG", 3},
        IntCase{"blanks around", "  [ Comm ]  \n  Log  =   42  \n", "Comm", "Log", 42},
        IntCase{"leading number", "[s]\nk=12abc\n", "s", "k", 12},
        IntCase{"no leading digit", "[s]\nk=abc\n", "s", "k", 0},
        IntCase{"negative", "[s]\nk=-5\n", "s", "k", -5},
        IntCase{"plus sign", "[s]\nk=+8\n", "s", "k", 8},
        IntCase{"empty value", "[s]\nk=\n", "s", "k", -7},
        IntCase{"missing key", "[s]\nother=1\n", "s", "k", -7},
        IntCase{"missing section", "[t]\nk=1\n", "s", "k", -7},
        IntCase{"key of the next section", "[s]\n[t]\nk=1\n", "s", "k", -7},
        IntCase{"comment", "[s]\n;k=1\n", "s", "k", -7},
        IntCase{"first of two wins", "[s]\nk=1\nk=2\n", "s", "k", 1},
        IntCase{"repeated section", "[s]\na=1\n[t]\n[s]\nk=9\n", "s", "k", 9},
        IntCase{"before any section", "k=1\n[s]\n", "s", "k", -7},
        IntCase{"windows line ends", "[s]\r\nk=77\r\n", "s", "k", 77},
        IntCase{"byte order mark", "\xEF\xBB\xBF[s]\nk=5", "s", "k", 5},
        IntCase{"no final newline", "[s]\nk=6", "s", "k", 6},
        IntCase{"wraps at 32 bits", "[s]\nk=4294967297\n", "s", "k", 1}));

TEST(ProfileString, DeviceMapEntry) {
  const IniFile file = IniFile::parse("[ports]\nCOM3=/dev/ttyUSB0\nCOM4 = \"/dev/tty ACM0\" \nx=a=b\n");
  EXPECT_EQ(file.value("PORTS", "com3"), "/dev/ttyUSB0");
  EXPECT_EQ(file.value("ports", "COM4"), "/dev/tty ACM0");
  EXPECT_EQ(file.value("ports", "x"), "a=b");
  EXPECT_EQ(file.value("ports", "COM5"), std::nullopt);
}

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("ini-test-" + std::to_string(getpid()) + ".ini"))
                .string();
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_F(ProfileFileTest, ReadsFromDiskAndFallsBackWithoutAFile) {
  EXPECT_EQ(profileInt("Comm", "Log", 4, path_), 4);
  EXPECT_EQ(profileString("ports", "COM1", "/dev/ttyS0", path_), "/dev/ttyS0");
  std::ofstream(path_) << "[Comm]\nLog=1\n[ports]\nCOM1=/dev/ttyUSB1\n";
  EXPECT_EQ(profileInt("Comm", "Log", 4, path_), 1);
  EXPECT_EQ(profileString("ports", "COM1", "/dev/ttyS0", path_), "/dev/ttyUSB1");
}

// One value written: the key takes it where it stands, joins its section,
// or comes with a new section; every other line, comment and line end stays.
TEST(ProfileWriteTest, SetsOneValueAndKeepsTheRest) {
  struct Case {
    const char* label;
    const char* before;
    const char* after;  // with [Window] Language=en
  } cases[] = {
      {"new file", "", "[Window]\nLanguage=en\n"},
      {"other section kept", "[Programmer]\nSpiClockKHz=7500\n",
       "[Programmer]\nSpiClockKHz=7500\n\n[Window]\nLanguage=en\n"},
      {"no line end at the end", "[Programmer]\nSpiClockKHz=7500",
       "[Programmer]\nSpiClockKHz=7500\n\n[Window]\nLanguage=en\n"},
      {"value replaced", "[Window]\nLanguage=zh\n", "[Window]\nLanguage=en\n"},
      {"names of any case, CR LF kept", "[window]\r\n language = zh \r\n", "[window]\r\nLanguage=en\r\n"},
      {"added after the section's last entry",
       "[Window]\nWidth=3\n; note\n\n[Programmer]\nSpiClockKHz=7500\n",
       "[Window]\nWidth=3\nLanguage=en\n; note\n\n[Programmer]\nSpiClockKHz=7500\n"},
      {"first section, first key", "[Window]\nLanguage=zh\nLanguage=xx\n[Window]\nLanguage=yy\n",
       "[Window]\nLanguage=en\nLanguage=xx\n[Window]\nLanguage=yy\n"},
      {"a comment is no key", "[Window]\n;Language=zh\n", "[Window]\nLanguage=en\n;Language=zh\n"},
      {"after a byte-order mark", "\xEF\xBB\xBF[Window]\nLanguage=zh\n", "\xEF\xBB\xBF[Window]\nLanguage=en\n"},
  };
  for (const Case& c : cases) {
    const std::string after = withProfileValue(c.before, "Window", "Language", "en");
    EXPECT_EQ(after, c.after) << c.label;
    EXPECT_EQ(IniFile::parse(after).value("Window", "Language"), "en") << c.label;
  }
}

TEST_F(ProfileFileTest, WritesThroughAReplacementAndStartsAfreshFromNoFile) {
  ASSERT_TRUE(writeProfileString("Programmer", "SpiClockKHz", "3750", path_));
  ASSERT_TRUE(writeProfileString("Window", "Language", "en", path_));
  ASSERT_TRUE(writeProfileString("Programmer", "SpiClockKHz", "60000", path_));
  EXPECT_EQ(profileString("Programmer", "SpiClockKHz", "", path_), "60000");
  EXPECT_EQ(profileString("Window", "Language", "", path_), "en");
  std::filesystem::remove(path_);
  brevix::testing::Special kind = brevix::testing::Special::fifo;
  int socketFd = -1;
  ASSERT_TRUE(brevix::testing::MakeSpecial(kind, path_, socketFd));
  bool written = true;
  const bool finished = brevix::testing::FinishesWithin(
      std::chrono::seconds(10), [&] { written = writeProfileString("Window", "Language", "en", path_); },
      [&] { brevix::testing::ReleaseFifo(path_); });
  ASSERT_TRUE(finished) << "the write blocked on a FIFO";
  EXPECT_FALSE(written) << "a FIFO is no settings file to replace";
  EXPECT_FALSE(writeProfileString("Window", "Language", "en", "/nonexistent-folder/x.ini"));
}

// A settings file that is no file at all, or too large to be one, reads as
// missing, and at once: a FIFO would otherwise hold the reader for ever.
struct OddIniCase {
  const char* label;
  int kind;  // 0 FIFO, 1 socket, 2 device, 3 at the size limit, 4 one byte over
  int expected;
};

class OddIniTest : public ProfileFileTest, public ::testing::WithParamInterface<OddIniCase> {};

TEST_P(OddIniTest, ReadsAsMissingWithoutWaiting) {
  const OddIniCase& c = GetParam();
  int socketFd = -1;
  using brevix::testing::Special;
  if (c.kind <= 2) {
    const Special kind = c.kind == 0 ? Special::fifo : c.kind == 1 ? Special::socket : Special::charDevice;
    ASSERT_TRUE(brevix::testing::MakeSpecial(kind, path_, socketFd));
  } else {
    std::ofstream(path_) << "[Comm]\nLog=1\n";
    File file = File::open(path_, FileAccess::write, FileShare::readWrite, FileCreation::openExisting);
    ASSERT_TRUE(file.resize(static_cast<std::int64_t>(kIniSizeLimit) + (c.kind == 4 ? 1 : 0)));
  }
  int value = 0;
  const bool finished = brevix::testing::FinishesWithin(
      std::chrono::seconds(10), [&] { value = profileInt("Comm", "Log", 4, path_); },
      [&] { brevix::testing::ReleaseFifo(path_); });
  if (socketFd >= 0) ::close(socketFd);
  ASSERT_TRUE(finished) << c.label << ": the read blocked";
  EXPECT_EQ(value, c.expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddIniTest,
                         ::testing::Values(OddIniCase{"Fifo", 0, 4}, OddIniCase{"Socket", 1, 4},
                                           OddIniCase{"Device", 2, 4}, OddIniCase{"AtTheLimit", 3, 1},
                                           OddIniCase{"OverTheLimit", 4, 4}),
                         [](const ::testing::TestParamInfo<OddIniCase>& info) { return std::string(info.param.label); });

}  // namespace
