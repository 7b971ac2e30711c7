#include <cstdint>
#include <string>

#include "tovrel_fixture.h"

namespace brevix::msg::test {
namespace {

struct StoreCase {
  const char* name;
  std::uint16_t moduleCode;
  std::uint32_t messageId;
  const char* text;
  std::uint32_t wantId;
  const char* wantText;
};

class StoreLastError : public TovrelTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreLastError, KeepsIdAndTextOfTheCallingThread) {
  const StoreCase& c = GetParam();
  EXPECT_EQ(TOVRELSetLastError(c.moduleCode, c.messageId, c.text, 0), 1);
  EXPECT_EQ(TOVRELGetLastErrorID(0), c.wantId);
  EXPECT_EQ(callingThreadText(), c.wantText);
  EXPECT_TRUE(prompter.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreLastError,
    ::testing::Values(
        StoreCase{"Numbered", kCommCode, 262, "no memory", 0x4D430106u, "no memory"},
        StoreCase{"IdKeepsLow16Bits", kCommCode, 0x12345, "wide", 0x4D432345u, "wide"},
        StoreCase{"IdZeroMeansNoError", kCommCode, 0, "still kept", 0u, "still kept"},
        StoreCase{"MissingTextIsString6", 0x0001, 5, nullptr, 0x00010005u, kNoError},
        StoreCase{"EmptyTextIsString6", 0xFFFF, 0xFFFF, "", 0xFFFFFFFFu, kNoError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TovrelTest, SettingAgainReplacesTheThreadsEntry) {
  TOVRELSetLastError(kCommCode, 1, "first", 0);
  TOVRELSetLastError(kCommCode, 2, "second", 0);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D430002u);
  EXPECT_EQ(callingThreadText(), "second");
}

TEST_F(TovrelTest, AThreadWithoutEntryHasNoError) {
  EXPECT_EQ(TOVRELGetLastErrorID(kOtherThread), 0u);
  EXPECT_STREQ(TOVRELGetLastErrorStr(kOtherThread), kNoError);
}

TEST_F(TovrelTest, AnExplicitThreadIdIsKeptApartFromTheCallingThread) {
  TOVRELSetLastError(kCommCode, 7, "theirs", kOtherThread);
  TOVRELSetLastError(kCommCode, 8, "mine", 0);
  EXPECT_EQ(TOVRELGetLastErrorID(kOtherThread), 0x4D430007u);
  EXPECT_STREQ(TOVRELGetLastErrorStr(kOtherThread), "theirs");
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D430008u);
  EXPECT_EQ(callingThreadText(), "mine");
}

TEST_F(TovrelTest, HandedOutTextSurvivesOtherThreadsChanges) {
  TOVRELSetLastError(kCommCode, 1, "kept while others change", 0);
  const char* mine = TOVRELGetLastErrorStr(0);
  for (std::uint32_t i = 0; i < 50; ++i) {
    TOVRELSetLastError(kCommCode, i, std::to_string(i).c_str(), kOtherThread + i % 3);
  }
  TOVRELGetLastErrorStr(kOtherThread);
  EXPECT_STREQ(mine, "kept while others change");
}

struct FormatCase {
  const char* name;
  std::uint32_t messageId;
  int first, second, third;
  std::uint32_t wantId;
  const char* wantText;
};

class SetLastErrorId : public TovrelTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SetLastErrorId, FormatsTheOwnMessageWithTheArguments) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(TOVRELSetLastErrorID(nullptr, c.messageId, kCommCode, 0, c.first, c.second, c.third), 1);
  EXPECT_EQ(TOVRELGetLastErrorID(0), c.wantId);
  EXPECT_EQ(callingThreadText(), c.wantText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetLastErrorId,
    ::testing::Values(
        FormatCase{"OnePlaceholder", 256, 2, 0, 0, 0x4D430100u, "Open LPT2 fail!"},
        FormatCase{"PaddedHex", 292, 0xFF, 0, 0x7FFF, 0x4D430124u,
                   "The address 00ff is out of range!!\nThe legal range is 0000 ~ 7fff."},
        FormatCase{"SignedDecimal", 294, -5, -1, 10, 0x4D430126u,
                   "The value -5 is out of legal range. The legal value is -1 ~ 10!!"},
        FormatCase{"NoPlaceholder", 265, 0, 0, 0, 0x4D430109u, "Open ICE first!"},
        FormatCase{"IdZeroRecordsString6AsMessage6", 0, 0, 0, 0, 0x4D430006u, kNoError},
        FormatCase{"AbsentIdGivesString6", 9999, 0, 0, 0, 0x4D43270Fu, kNoError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TovrelTest, FormattedMessageIsCutTo515Characters) {
  std::string longName(1000, 'n');
  TOVRELSetLastErrorID(nullptr, 269, kCommCode, 0, longName.c_str());
  std::string text = callingThreadText();
  EXPECT_EQ(text.size(), 515u);
  EXPECT_EQ(text.rfind("Open object file : nnn", 0), 0u);
}

TEST_F(TovrelTest, LoadStringCopiesOrEmptiesTheBuffer) {
  char buffer[TOVREL_STRING_BUFFER] = "left over";
  EXPECT_EQ(TOVRELLoadString(nullptr, TOVREL_STR_LPT, buffer), buffer);
  EXPECT_STREQ(buffer, "LPT");
  EXPECT_STREQ(TOVRELLoadString(nullptr, TOVREL_STR_COM, buffer), "COM");
  EXPECT_STREQ(TOVRELLoadString(nullptr, 9, buffer),
               "ICE always history!!\nNo extra manipulations are needed!!");
  EXPECT_STREQ(TOVRELLoadString(nullptr, 4242, buffer), "");
}

class SettingClearsError : public TovrelTest,
                           public ::testing::WithParamInterface<int (*)()> {};

TEST_P(SettingClearsError, OfTheCallingThreadOnly) {
  TOVRELSetLastError(kCommCode, 3, "mine", 0);
  TOVRELSetLastError(kCommCode, 4, "theirs", kOtherThread);
  EXPECT_EQ(GetParam()(), 1);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0u);
  EXPECT_EQ(callingThreadText(), kNoError);
  EXPECT_EQ(TOVRELGetLastErrorID(kOtherThread), 0x4D430004u);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingClearsError,
                         ::testing::Values([] { return TOVRELSetIceName("ICE51"); },
                                           [] { return TOVRELSetIceName(nullptr); },
                                           [] { return TOVRELSetParentWnd(nullptr); }));

}  // namespace
}  // namespace brevix::msg::test
