#include <string>

#include "tovrel_fixture.h"

namespace brevix::msg::test {
namespace {

class OutOfMemory : public TovrelTest {
 protected:
  void expectOneMemoryBox(unsigned style) {
    ASSERT_EQ(prompter.boxes().size(), 1u);
    const ui::MessageBoxRequest box = prompter.boxes()[0];
    EXPECT_EQ(box.text, kNotEnoughMemory);
    EXPECT_EQ(box.caption, "Error Message(Halvorn Universal ICE)");
    EXPECT_EQ(box.style, style);
  }
};

TEST_F(OutOfMemory, SetLastErrorLeavesTheOldEntryAndSaysSo) {
  TOVRELSetLastError(kCommCode, 1, "old", 0);
  failNthAllocation(1);
  EXPECT_EQ(TOVRELSetLastError(kCommCode, 2, "new", 0), 0);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D430001u);
  EXPECT_EQ(callingThreadText(), "old");
  expectOneMemoryBox(TOVREL_MB_OKCANCEL);
}

class SetLastErrorOutOfMemory : public OutOfMemory, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SetLastErrorOutOfMemory, AddsNoEntryForANewThread) {
  void* parent = reinterpret_cast<void*>(0x1234);
  TOVRELSetParentWnd(parent);
  failNthAllocation(GetParam());
  EXPECT_EQ(TOVRELSetLastError(kCommCode, 2, "new", kOtherThread), 0);
  EXPECT_EQ(TOVRELGetLastErrorID(kOtherThread), 0u);
  EXPECT_STREQ(TOVRELGetLastErrorStr(kOtherThread), kNoError);
  expectOneMemoryBox(TOVREL_MB_OKCANCEL);
  EXPECT_EQ(prompter.boxes()[0].owner, parent);
}

// Allocation 1 copies the text, allocation 2 makes the entry.
INSTANTIATE_TEST_SUITE_P(Allocation, SetLastErrorOutOfMemory, ::testing::Values(1u, 2u));

TEST_F(OutOfMemory, VersionTextReportsAndRecordsIt) {
  prompter.answerBox(TOVREL_IDOK);
  char output[TOVREL_STRING_BUFFER] = "left over";
  failNthAllocation(1);
  EXPECT_EQ(TOVRELGetCompanyStr(nullptr, output), TOVREL_IDOK);
  EXPECT_STREQ(output, "");
  expectOneMemoryBox(TOVREL_MB_OK);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D470106u);
  EXPECT_EQ(callingThreadText(), kNotEnoughMemory);
}

TEST_F(OutOfMemory, VersionNumberIsZeroWhenTheBlockCannotBeHad) {
  failNthAllocation(1);
  EXPECT_EQ(TOVRELGetVersion(nullptr), 0u);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D470106u);
}

TEST_F(OutOfMemory, ARecordingBoxStillShowsItsMessage) {
  failNthAllocation(1);
  TOVRELMsgBox(nullptr, nullptr, kCommCode, 265, 1, TOVREL_MB_OK, 1);
  auto boxes = prompter.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, kNotEnoughMemory);
  EXPECT_EQ(boxes[1].text, "Open ICE first!");
}

}  // namespace
}  // namespace brevix::msg::test
