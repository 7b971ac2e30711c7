// The entry fields of the data tools and the Find dialog's pattern texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/tools/field_check.h"
#include "app/tools/find_pattern.h"

namespace brevix::app {
namespace {

TEST(FieldCheckTest, TheCharacterBeforeTheCaretIsCheckedAndRemoved) {
  struct Case {
    std::string text;
    int caret;
    FieldChars allowed;
    std::optional<std::string> left;  // the text after a refusal
    int caretAfter;
  };
  const Case cases[] = {
      {"12G", 3, FieldChars::Hex, "12", 2},
      {"1G2", 2, FieldChars::Hex, "12", 1},
      {"G12", 0, FieldChars::Hex, "12", 0},  // caret at the start: the first character
      {"ABCDEF09", 8, FieldChars::Hex, std::nullopt, 0},
      {"1A", 2, FieldChars::Decimal, "1", 1},
      {"1234567890", 10, FieldChars::Decimal, std::nullopt, 0},
      {"a", 1, FieldChars::Hex, "", 0},  // lower case is the view's business
      {"1中", 2, FieldChars::Hex, "1", 1},
      {"", 0, FieldChars::Hex, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::optional<FieldRefusal> refusal = CheckTypedCharacter(c.text, c.caret, c.allowed);
    ASSERT_EQ(refusal.has_value(), c.left.has_value()) << c.text;
    if (!refusal) continue;
    EXPECT_EQ(refusal->text, *c.left) << c.text;
    EXPECT_EQ(refusal->caret, c.caretAfter) << c.text;
  }
}

TEST(FieldCheckTest, NumbersConvertDigitByDigit) {
  EXPECT_EQ(HexFieldValue("0"), 0u);
  EXPECT_EQ(HexFieldValue("10"), 16u);
  EXPECT_EQ(HexFieldValue("FFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_EQ(HexFieldValue("00C0FFEE"), 0xC0FFEEu);
  EXPECT_EQ(DecimalFieldValue("4096"), 4096u);
  // Ten digits can exceed 32 bits; the length is not wrapped.
  EXPECT_EQ(DecimalFieldValue("9999999999"), 9999999999ull);
  EXPECT_EQ(HexNumberText(0x1A), "1A");
  EXPECT_EQ(HexNumberText(0), "0");
}

TEST(FindPatternTest, HexTextBecomesTheBytesItSpells) {
  struct Case {
    std::string text;
    std::optional<std::string> pattern;
  };
  const Case cases[] = {
      {"ABC", "0ABC"},  // odd: a leading 0
      {"aaab", "AAAB"},
      {"00ff", "00FF"},
      {"AA AB", std::nullopt},  // a blank
      {" ", std::nullopt},
      {"12G4", std::nullopt},
      {"1-", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PatternFromHexText(c.text), c.pattern) << c.text;
  EXPECT_EQ(PatternBytes("0ABC"), (std::vector<std::uint8_t>{0x0A, 0xBC}));
}

TEST(FindPatternTest, CharacterModeTakesEveryByteOfTheText) {
  EXPECT_EQ(PatternFromCharacters("AB"), "4142");
  EXPECT_EQ(PatternFromCharacters("a b"), "612062");
  EXPECT_EQ(PatternBytes(PatternFromCharacters("\xFF\x01")), (std::vector<std::uint8_t>{0xFF, 0x01}));
}

}  // namespace
}  // namespace brevix::app
