#include <cstdint>
#include <string>

#include "msg/settings.h"
#include "platform/message_queue.h"
#include "tovrel_fixture.h"

namespace brevix::msg::test {
namespace {

using ui::MessageBoxRequest;

constexpr const char* kUniversalErrorCaption = "Error Message(Halvorn Universal ICE)";

// Any address that was never a window.
void* notAWindow() {
  static int somewhere;
  return &somewhere;
}

struct CaptionCase {
  int kind;
  const char* want;
};

class CaptionKinds : public TovrelTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionKinds, NameTheFamilyAndTheIceName) {
  TOVRELSetIceName("ICE-51");
  TOVRELMsgBox(nullptr, nullptr, kCommCode, 265, GetParam().kind, TOVREL_MB_OK, 0);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_EQ(prompter.boxes()[0].caption, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CaptionKinds,
                         ::testing::Values(CaptionCase{1, "Error Message(Halvorn ICE-51)"},
                                           CaptionCase{2, "Prompt Information(Halvorn ICE-51)"},
                                           CaptionCase{3, "Warning Message(Halvorn ICE-51)"},
                                           CaptionCase{4, "Universal ICE"},
                                           CaptionCase{0, "Error Message(Halvorn ICE-51)"},
                                           CaptionCase{5, "Error Message(Halvorn ICE-51)"},
                                           CaptionCase{-3, "Error Message(Halvorn ICE-51)"}));

TEST_F(TovrelTest, WithoutIceNameTheCaptionNamesUniversalIceAndKeepsIt) {
  TOVRELMsgBox(nullptr, nullptr, kCommCode, 265, 1, TOVREL_MB_OK, 0);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_EQ(prompter.boxes()[0].caption, kUniversalErrorCaption);
  EXPECT_EQ(iceNameForCaption(), "Universal ICE");
  TOVRELSetIceName("");
  EXPECT_EQ(iceNameForCaption(), "Universal ICE");
}

TEST_F(TovrelTest, ALongIceNameKeepsItsFirst80AndTheCaptionStopsAt83) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += static_cast<char>('A' + i % 26);
  TOVRELSetIceName(name.c_str());
  EXPECT_EQ(iceNameForCaption(), name.substr(0, 80));

  TOVRELMsgBox(nullptr, nullptr, kCommCode, 265, 2, TOVREL_MB_OK, 0);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_EQ(prompter.boxes()[0].caption, ("Prompt Information(Halvorn " + name).substr(0, 83));
}

TEST_F(TovrelTest, MsgBoxShowsTheFormattedMessageAndReturnsTheAnswer) {
  prompter.answerBox(TOVREL_IDNO);
  int answer = TOVRELMsgBox(nullptr, nullptr, kCommCode, 282, 3, TOVREL_MB_YESNO | TOVREL_MB_ICONQUESTION,
                            0, "code.dis");
  EXPECT_EQ(answer, TOVREL_IDNO);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  const MessageBoxRequest box = prompter.boxes()[0];
  EXPECT_EQ(box.text, "For creating disassembled file. It will overwrite code.dis !!\nDo you want to do that??");
  EXPECT_EQ(box.caption, "Warning Message(Halvorn Universal ICE)");
  EXPECT_EQ(box.style, TOVREL_MB_YESNO | TOVREL_MB_ICONQUESTION);
}

TEST_F(TovrelTest, MsgBoxRecordsOnlyWhenAsked) {
  TOVRELSetLastError(kCommCode, 1, "before", 0);
  TOVRELMsgBox(nullptr, nullptr, kCommCode, 257, 1, TOVREL_MB_OK, 0, 3);
  EXPECT_EQ(callingThreadText(), "before");

  TOVRELMsgBox(nullptr, nullptr, kCommCode, 257, 1, TOVREL_MB_OK, 1, 3);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D430101u);
  EXPECT_EQ(callingThreadText(), "Open COM3 fail!");
}

TEST_F(TovrelTest, MsgBoxWithIdZeroIsAPlainNoErrorBox) {
  TOVRELSetIceName("ICE-51");
  TOVRELMsgBox(nullptr, nullptr, kCommCode, 0, 1, TOVREL_MB_YESNO | TOVREL_MB_ICONHAND, 1);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  const MessageBoxRequest box = prompter.boxes()[0];
  EXPECT_EQ(box.text, kNoError);
  EXPECT_EQ(box.caption, "Universal ICE");
  EXPECT_EQ(box.style, TOVREL_MB_OK);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D430006u);
}

class Owners : public TovrelTest {
 protected:
  void SetUp() override {
    TovrelTest::SetUp();
    window = platform::createWindow([](platform::WindowHandle, std::uint32_t, platform::WPARAM,
                                       platform::LPARAM) -> platform::LRESULT { return 0; });
    parent = platform::createWindow([](platform::WindowHandle, std::uint32_t, platform::WPARAM,
                                       platform::LPARAM) -> platform::LRESULT { return 0; });
    ASSERT_NE(window, nullptr);
    ASSERT_NE(parent, nullptr);
    TOVRELSetParentWnd(parent);
  }
  void TearDown() override {
    platform::destroyWindow(window);
    platform::destroyWindow(parent);
    TovrelTest::TearDown();
  }
  void* ownerOfLastBox() { return prompter.boxes().back().owner; }

  platform::WindowHandle window = nullptr;
  platform::WindowHandle parent = nullptr;
};

TEST_F(Owners, MsgBoxFallsBackToTheParentWhenTheOwnerIsNoWindow) {
  TOVRELMsgBox(nullptr, window, kCommCode, 265, 1, TOVREL_MB_OK, 0);
  EXPECT_EQ(ownerOfLastBox(), window);
  TOVRELMsgBox(nullptr, notAWindow(), kCommCode, 265, 1, TOVREL_MB_OK, 0);
  EXPECT_EQ(ownerOfLastBox(), parent);
  TOVRELMsgBox(nullptr, nullptr, kCommCode, 265, 1, TOVREL_MB_OK, 0);
  EXPECT_EQ(ownerOfLastBox(), parent);
}

TEST_F(Owners, ShowLastErrorKeepsTheOwnerAsGiven) {
  TOVRELSetLastError(kCommCode, 268, "Can not connect", 0);
  TOVRELShowLastError(notAWindow(), 0, 1, TOVREL_MB_OK);
  EXPECT_EQ(ownerOfLastBox(), notAWindow());
  TOVRELShowLastError(nullptr, 0, 1, TOVREL_MB_OK);
  EXPECT_EQ(ownerOfLastBox(), nullptr);
}

TEST_F(TovrelTest, ShowLastErrorShowsNothingForAThreadWithoutError) {
  EXPECT_EQ(TOVRELShowLastError(nullptr, kOtherThread, 1, TOVREL_MB_OKCANCEL), 1);
  TOVRELSetLastError(kCommCode, 0, "not an error", 0);
  EXPECT_EQ(callingThreadText(), "not an error");
  EXPECT_EQ(TOVRELShowLastError(nullptr, 0, 1, TOVREL_MB_OKCANCEL), 1);
  EXPECT_TRUE(prompter.boxes().empty());
}

TEST_F(TovrelTest, ShowLastErrorShowsTheThreadsTextAndReturnsTheAnswer) {
  TOVRELSetLastErrorID(nullptr, 300, kCommCode, kOtherThread, "image.bin");
  prompter.answerBox(TOVREL_IDCANCEL);
  EXPECT_EQ(TOVRELShowLastError(nullptr, kOtherThread, 7, TOVREL_MB_OKCANCEL), TOVREL_IDCANCEL);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  const MessageBoxRequest box = prompter.boxes()[0];
  EXPECT_EQ(box.text, "Read file : image.bin fail!!");
  EXPECT_EQ(box.caption, kUniversalErrorCaption);
  EXPECT_EQ(box.style, TOVREL_MB_OKCANCEL);
}

}  // namespace
}  // namespace brevix::msg::test
