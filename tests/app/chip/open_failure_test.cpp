// Why no programmer could be opened, as the window says it: the texts it
// showed before stay as they were, the status line adds a hint for a
// reason the user can act on (no permission, in use, the wrong mode, an
// open that failed), and the box adds the library's own words on a line
// of their own (the udev rule, the mode to set).
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/window/resource_ids.h"
#include "devices/ostrave/ostrave.h"
#include "platform/ui/keys.h"
#include "tests/app/chip/chip_test_support.h"
#include "tests/app/language/english_scope.h"

namespace brevix::app {
namespace {

using testing::ChipTest;
using testing::Erased;
using testing::k128K;
using testing::PrintTo;

constexpr const char* kNoDevice = "device not connected...";
constexpr const char* kNoDeviceBox = "device not connected！    ";
constexpr const char* kDetectNoDeviceBox = "device not connected!    ";

// What the fake library answers: Enum's count, Open's handle, and the
// reason XB90T4GetOpenError gives.
struct OpenScript {
  int count = 0;
  int handle = -1;
  int code = OSTRAVE_ERROR_NONE;
  const char* text = "";
};
OpenScript openScript;

int ScriptedEnum() { return openScript.count; }
int ScriptedOpen(int) { return openScript.handle; }
int ScriptedOpenError(char* text, int capacity) {
  if (text != nullptr && capacity > 0) std::snprintf(text, static_cast<std::size_t>(capacity), "%s", openScript.text);
  return openScript.code;
}

class OpenFailureWindowTest : public ChipTest {
 protected:
  // The window over libostrave with Enum, Open and GetOpenError scripted.
  void StartScriptedWindow(const OpenScript& script, bool hasOpenError = true) {
    openScript = script;
    products_ = LoadDeviceLibrary();
    const SymbolLookup real = products_.deviceSymbols;
    products_.deviceSymbols = [real, hasOpenError](const char* name) -> void* {
      const std::string wanted(name);
      if (wanted == "XB90T4Enum") return reinterpret_cast<void*>(&ScriptedEnum);
      if (wanted == "XB90T4Open") return reinterpret_cast<void*>(&ScriptedOpen);
      if (wanted == "XB90T4GetOpenError") return hasOpenError ? reinterpret_cast<void*>(&ScriptedOpenError) : nullptr;
      return real(name);
    };
    window_ = std::make_unique<testing::WindowDriver>(products_);
    ASSERT_TRUE(window_->Create());
    ASSERT_TRUE(window_->WaitIdle());
  }
  // The quiet detection at start, an erase, then F5: status and box of each.
  void ExpectWords(const std::string& status, const std::string& libraryLine) {
    EXPECT_EQ(Status(), status);
    EXPECT_TRUE(StatusIsError());
    EXPECT_TRUE(Boxes().empty());

    prompter_.clear();
    Run(IDC_ERASE);
    EXPECT_EQ(Status(), status);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNoDeviceBox + libraryLine});

    prompter_.clear();
    window_->Key(ui::KEY_F5);
    ASSERT_TRUE(window_->WaitIdle());
    EXPECT_EQ(Status(), status);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kDetectNoDeviceBox + libraryLine});
  }
};

struct WindowCase {
  const char* name;
  OpenScript script;
  bool hasOpenError;
  const char* hint;         // after "device not connected..."
  bool libraryLineInBox;    // the library's text on a line of its own
};

class OpenFailureWordsTest : public OpenFailureWindowTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(OpenFailureWordsTest, KeepTheTextsAndAddTheReason) {
  const WindowCase& c = GetParam();
  StartScriptedWindow(c.script, c.hasOpenError);
  ExpectWords(std::string(kNoDevice) + c.hint,
              c.libraryLineInBox ? std::string("\r\n") + c.script.text : std::string());
}

constexpr const char* kNoAccessText =
    "no permission to open the CH341A (USB id 1a86:5512): install 71-brevix-ch341a.rules into /etc/udev/rules.d, "
    "then plug it in again";

INSTANTIATE_TEST_SUITE_P(
    Reasons, OpenFailureWordsTest,
    ::testing::Values(
        WindowCase{"no_access", {1, -1, OSTRAVE_ERROR_NO_ACCESS, kNoAccessText}, true,
                   "  no permission to open device，install its udev rule and plug it again...", true},
        WindowCase{"in_use", {1, -1, OSTRAVE_ERROR_IN_USE, "the CH347 is in use by another program or driver"}, true,
                   "  device is used by other program，close it and try again...", true},
        WindowCase{"wrong_mode", {0, -1, OSTRAVE_ERROR_WRONG_MODE, "a CH341A is attached in serial mode"}, true,
                   "  device not in SPI mode，set its mode and plug it again...", true},
        WindowCase{"open_failed", {1, -1, OSTRAVE_ERROR_DEVICE, "cannot open the CH341A: I/O error"}, true,
                   "  device can not be opened，plug it again...", true},
        // Nothing attached: the texts of before say it all.
        WindowCase{"none_attached", {0, -1, OSTRAVE_ERROR_NO_PROGRAMMER, "no CH341A programmer found"}, true, "",
                   false},
        WindowCase{"library_without_the_reason", {1, -1, OSTRAVE_ERROR_NO_ACCESS, kNoAccessText}, false, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

class EnglishOpenFailureTest : public OpenFailureWindowTest {
 protected:
  void SetUp() override {
    english_.emplace();
    OpenFailureWindowTest::SetUp();
  }
  void TearDown() override {
    OpenFailureWindowTest::TearDown();
    english_.reset();
  }
  std::optional<testing::EnglishScope> english_;
};

// In English the hint and the box's first line are the catalog's; the
// library's words stay its own.
TEST_F(EnglishOpenFailureTest, SaysTheReasonInItsOwnWords) {
  StartScriptedWindow({1, -1, OSTRAVE_ERROR_NO_ACCESS, kNoAccessText});
  EXPECT_EQ(Status(), "No programmer connected.  No permission to open the programmer: install its udev rule, then "
                      "plug it in again.");
  prompter_.clear();
  Run(IDC_ERASE);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string("No programmer is connected.\r\n") + kNoAccessText});
}

// End to end over the library's CH341A back end with a simulated board
// whose jumper is on serial mode.
TEST_F(OpenFailureWindowTest, ASimulatedCH341AInSerialModeIsNamed) {
  WriteChip(Erased(k128K));
  sim_.set(test::SimSetting::backend, "ch341a")
      .set(test::SimSetting::ch341aChip, Path("chip.bin"))
      .set(test::SimSetting::ch341aMode, "serial");
  StartWindow();
  ExpectWords(std::string(kNoDevice) + "  device not in SPI mode，set its mode and plug it again...",
              "\r\na CH341A is attached in serial mode (USB id 1a86:5523): set its mode jumper to SPI/I2C "
              "(1a86:5512) and plug it in again");
}

}  // namespace
}  // namespace brevix::app
