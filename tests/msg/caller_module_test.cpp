#include <string>

#include "platform/module_resources.h"
#include "tovrel_fixture.h"

namespace brevix::msg::test {
namespace {

// A caller's module with its own string table (ids of the communication
// library's kind), registered under a handle of its own.
class CallerModule : public TovrelTest {
 protected:
  void SetUp() override {
    TovrelTest::SetUp();
    longFormat = std::string(600, 'f');
    strings[2].text = longFormat.c_str();
    ASSERT_TRUE(platform::registerModuleResources(handle(), strings, {}));
  }
  void TearDown() override {
    platform::unregisterModuleResources(handle());
    TovrelTest::TearDown();
  }
  void* handle() { return &tag; }

  int tag = 0;
  std::string longFormat;
  platform::StringResource strings[3] = {
      {400, "Channel %d: %s"},
      {6, "caller's own string 6"},
      {401, nullptr},
  };
};

TEST_F(CallerModule, SetLastErrorIdFormatsTheCallersMessage) {
  TOVRELSetLastErrorID(handle(), 400, kCommCode, 0, 3, "COM4");
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D430190u);
  EXPECT_EQ(callingThreadText(), "Channel 3: COM4");
}

TEST_F(CallerModule, IdZeroStillTakesString6OfThisLibrary) {
  TOVRELSetLastErrorID(handle(), 0, kCommCode, 0);
  EXPECT_EQ(callingThreadText(), kNoError);
  TOVRELMsgBox(handle(), nullptr, kCommCode, 0, 1, TOVREL_MB_OK, 0);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_EQ(prompter.boxes()[0].text, kNoError);
}

TEST_F(CallerModule, MsgBoxAndLoadStringReadTheCallersTable) {
  TOVRELMsgBox(handle(), nullptr, kCommCode, 400, 1, TOVREL_MB_OK, 0, 1, "LPT1");
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_EQ(prompter.boxes()[0].text, "Channel 1: LPT1");
  char buffer[TOVREL_STRING_BUFFER];
  EXPECT_STREQ(TOVRELLoadString(handle(), 6, buffer), "caller's own string 6");
  EXPECT_STREQ(TOVRELLoadString(handle(), 256, buffer), "");
}

TEST_F(CallerModule, AFormatIsCutTo512Characters) {
  char buffer[TOVREL_STRING_BUFFER];
  EXPECT_EQ(std::string(TOVRELLoadString(handle(), 401, buffer)), longFormat.substr(0, 512));
  TOVRELSetLastErrorID(handle(), 401, kCommCode, 0);
  EXPECT_EQ(callingThreadText(), longFormat.substr(0, 512));
}

}  // namespace
}  // namespace brevix::msg::test
