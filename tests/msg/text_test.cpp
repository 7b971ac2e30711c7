#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "msg/text.h"

namespace brevix::msg {
namespace {

struct CutCase {
  const char* source;
  std::size_t size;
  const char* want;
};

class CopyCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(CopyCut, FitsTheBufferWithoutSplittingACharacter) {
  char buffer[16];
  copyCut(buffer, GetParam().size, GetParam().source);
  EXPECT_STREQ(buffer, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyCut,
                         ::testing::Values(CutCase{"abc", 4, "abc"}, CutCase{"abcd", 4, "abc"},
                                           CutCase{"a\u20ac", 5, "a\u20ac"},  // euro sign: 3 bytes
                                           CutCase{"a\u20ac", 4, "a"}, CutCase{"a\u20ac", 3, "a"},
                                           CutCase{"\u00e9\u00e9", 4, "\u00e9"},
                                           CutCase{"\U0001F600x", 5, "\U0001F600"},
                                           CutCase{"\U0001F600x", 4, ""}, CutCase{nullptr, 4, ""}));

std::string format(std::size_t size, const char* fmt, ...) {
  char buffer[32];
  va_list arguments;
  va_start(arguments, fmt);
  formatCut(buffer, size, fmt, arguments);
  va_end(arguments);
  return buffer;
}

TEST(FormatCut, CutsTheFormattedTextToTheBuffer) {
  EXPECT_EQ(format(32, "COM%1d", 4), "COM4");
  EXPECT_EQ(format(6, "COM%d", 12345), "COM12");
  EXPECT_EQ(format(5, "ab%s", "\u20ac\u20ac"), "ab");
  EXPECT_EQ(format(6, "a%s", "\u20ac\u20ac"), "a\u20ac");
}

}  // namespace
}  // namespace brevix::msg
