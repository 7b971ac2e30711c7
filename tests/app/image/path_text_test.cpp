#include "app/image/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brevix::app {
namespace {

struct PathCase {
  const char* what;
  std::string path;
  std::string shown;
};

class PathTextTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTextTest, ShortensToTheTrailingParts) {
  EXPECT_EQ(ShortenPathText(GetParam().path), GetParam().shown);
}

const std::string k53 = "/work/images/" + std::string(40, 'a');
const std::string k54 = "/work/images/" + std::string(41, 'a');
const std::string kLongName = std::string(60, 'n');
const std::string kFolders = "/a1234567/b1234567/c1234567/d1234567/e1234567/f1234567/file.bin";

INSTANTIATE_TEST_SUITE_P(
    Paths, PathTextTest,
    ::testing::Values(
        PathCase{"53 characters stay", k53, k53},
        // The first pass takes only the separator after the (empty) drive part.
        PathCase{"54 characters", k54, "/.../" + k54.substr(1)},
        PathCase{"one name after the root", "/" + kLongName, "/.../" + kLongName},
        PathCase{"folders dropped until 53 fit", kFolders,
                 "/.../b1234567/c1234567/d1234567/e1234567/f1234567/file.bin"},
        PathCase{"last part alone too long", "/dir/" + std::string(70, 'x'), "/.../" + std::string(70, 'x')},
        PathCase{"short", "/tmp/a.bin", "/tmp/a.bin"},
        PathCase{"long without separators", std::string(70, 'r'), std::string(70, 'r')}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
      std::string name = info.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(PathText, LengthsOfTheEdgeCases) {
  ASSERT_EQ(k53.size(), kPathTextLimit);
  ASSERT_EQ(k54.size(), kPathTextLimit + 1);
  EXPECT_EQ(kFolders.size(), 63u);
}

TEST(PathText, FileNameIsThePartAfterTheLastSeparator) {
  EXPECT_EQ(FileNameOf("/a/b/c.bin"), "c.bin");
  EXPECT_EQ(FileNameOf("c.bin"), "c.bin");
  EXPECT_EQ(FileNameOf("/a/b/"), "");
}

TEST(PathText, SizeIsKibibytesWithTwoDecimals) {
  EXPECT_EQ(SizeText(0), "0.00KB");
  EXPECT_EQ(SizeText(1), "0.00KB");
  EXPECT_EQ(SizeText(1536), "1.50KB");
  EXPECT_EQ(SizeText(1048576), "1024.00KB");
  EXPECT_EQ(SizeText(4294967295u), "4194304.00KB");
}

TEST(PathText, SumCodeIsTenZeroPaddedDigitsBelowTwoToTheForty) {
  EXPECT_EQ(SumCodeText(0), "0000000000");
  EXPECT_EQ(SumCodeText(0x5A), "000000005A");
  EXPECT_EQ(SumCodeText(0xFFFFFFFFu), "00FFFFFFFF");
  EXPECT_EQ(SumCodeText(0x100000000u), "0100000000");
  EXPECT_EQ(SumCodeText(0xAB0000FF0Au), "AB0000FF0A");
  EXPECT_EQ(SumCodeText(0x10000000000u), "10000000000");
}

TEST(PathText, HexTextPadsWithZeros) {
  EXPECT_EQ(HexText(255, 8), "000000FF");
  EXPECT_EQ(HexText(0xA, 2), "0A");
  EXPECT_EQ(HexText(0xABCDEF12u, 8), "ABCDEF12");
}

}  // namespace
}  // namespace brevix::app
