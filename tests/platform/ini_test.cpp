#include "platform/ini.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
