// Detection through the main window and libostrave's simulated programmer:
// the quiet detection at start, then the reporting one behind F5.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::WindowDriver;

constexpr std::uint32_t k128K = 131072;
constexpr std::uint32_t k2M = 2097152;
constexpr std::uint32_t k8M = 8388608;

struct DetectionCase {
  const char* name;
  bool plugged;
  std::uint32_t chipSize;  // 0: no chip in the socket
  const char* faults;
  std::optional<int> userSelection;  // picked before F5

  const char* quietStatus;
  bool error;  // both detections show the error colours
  const char* reportStatus;
  const char* boxText;
  const char* boxCaption;
  unsigned boxIcon;
  int selectionAfter;
  const char* capacityAfter;
  bool lookDataEnabled;
};

constexpr const char* kChipBox = "chip info";

class DetectionTest : public AppTest, public ::testing::WithParamInterface<DetectionCase> {};

void ExpectStatusColours(ui::WindowModel& model, bool error) {
  const auto status = model.control(IDC_STATUS);
  ASSERT_TRUE(status);
  if (error) {
    EXPECT_EQ(status->textColor, ui::rgb(255, 255, 255));
    EXPECT_EQ(status->backgroundColor, ui::rgb(255, 0, 0));
  } else {
    EXPECT_EQ(status->textColor, ui::rgb(0, 0, 0));
    EXPECT_EQ(status->backgroundColor, ui::systemColor(ui::SystemColor::Light3D));
  }
}

TEST_P(DetectionTest, QuietThenReporting) {
  const DetectionCase& c = GetParam();
  Plug(c.plugged);
  if (c.chipSize != 0) InsertChip(c.chipSize);
  SetFaults(c.faults);
  StartupProducts products = LoadDeviceLibrary();
  WindowDriver window(products);
  ASSERT_TRUE(window.Create());
  ASSERT_TRUE(window.WaitIdle());
  ui::WindowModel& model = window.Model();

  // The quiet detection: status only; errors beep.
  EXPECT_EQ(model.text(IDC_STATUS), c.quietStatus);
  ExpectStatusColours(model, c.error);
  EXPECT_EQ(window.Dialog().m_statusError, c.error ? 1 : 0);
  EXPECT_EQ(Beeps(), c.error ? 1 : 0);
  EXPECT_TRUE(Boxes().empty());

  if (c.userSelection) {
    model.setCurrentItem(IDC_CHIP_TYPE, *c.userSelection);
    platform::postMessage(window.Dialog().Handle(), ui::UI_SELECTION_CHANGE, IDC_CHIP_TYPE, *c.userSelection);
    window.Pump();
  }

  prompter_.clear();
  EXPECT_TRUE(window.Key(ui::KEY_F5));
  ASSERT_TRUE(window.WaitIdle());

  // The reporting detection: the status without a beep, then its box.
  EXPECT_EQ(model.text(IDC_STATUS), c.reportStatus);
  ExpectStatusColours(model, c.error);
  EXPECT_EQ(Beeps(), 0);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.boxText);
  EXPECT_EQ(boxes[0].caption, c.boxCaption);
  EXPECT_EQ(boxes[0].style, ui::MB_OK | c.boxIcon);
  EXPECT_EQ(boxes[0].owner, window.Dialog().Handle());

  EXPECT_EQ(model.currentItem(IDC_CHIP_TYPE), c.selectionAfter);
  EXPECT_EQ(model.text(IDC_CHIP_CAPACITY), c.capacityAfter);
  EXPECT_EQ(window.Dialog().m_chipSize, 1u << (c.selectionAfter + 17));
  EXPECT_EQ(model.isMenuItemChoosable(ID_LOOK_DATA), c.lookDataEnabled);
  EXPECT_EQ(window.Dialog().m_deviceHandle, 0);  // both detections close the connection
  window.Close();
}

const char* kNoDevice = "device not connected...";
const char* kNoDeviceBox = "device not connected!    ";
const char* kNoChipQuiet = "device connected,no chip...";
const char* kNoChipReport = "device connected,chip not connected...";
const char* kNoChipBox = "device connected,chip not connected!    ";

INSTANTIATE_TEST_SUITE_P(
    States, DetectionTest,
    ::testing::Values(
        DetectionCase{"unplugged", false, k2M, "", std::nullopt, kNoDevice, true, kNoDevice, kNoDeviceBox, "Warning",
                      ui::MB_ICONEXCLAMATION, 4, "2Mbytes", false},
        DetectionCase{"self_test_fails", true, k2M, "selftest:*=fail", std::nullopt, kNoDevice, true, kNoDevice,
                      kNoDeviceBox, "Warning", ui::MB_ICONEXCLAMATION, 4, "2Mbytes", false},
        DetectionCase{"no_chip", true, 0, "", std::nullopt, kNoChipQuiet, true, kNoChipReport, kNoChipBox, "Warning",
                      ui::MB_ICONEXCLAMATION, 4, "2Mbytes", false},
        DetectionCase{"chip_set_up_fails", true, k2M, "setinfo:*=fail", std::nullopt, kNoChipQuiet, true,
                      kNoChipReport, kNoChipBox, "Warning", ui::MB_ICONEXCLAMATION, 4, "2Mbytes", false},
        DetectionCase{"write_time_fails", true, k2M, "writetime:*=fail", std::nullopt, kNoChipQuiet, true,
                      kNoChipReport, kNoChipBox, "Warning", ui::MB_ICONEXCLAMATION, 4, "2Mbytes", false},
        DetectionCase{"code_0x14_keeps_25X16", true, k2M, "", std::nullopt, "device connected，find2MBchip", false,
                      "device connected，find 2MB chip   ", "device connected，find     \r\nchip capa:2MB (16Mbits)",
                      kChipBox, ui::MB_ICONINFORMATION, 4, "2Mbytes", true},
        DetectionCase{"code_0x110_counts_as_16", true, k2M, "getinfo:*=code:0x110", std::nullopt,
                      "device connected，find128KBchip", false, "device connected，find 128KB chip   ",
                      "device connected，find     \r\nchip capa:128KB (1Mbits)", kChipBox, ui::MB_ICONINFORMATION, 0,
                      "128Kbytes", true},
        DetectionCase{"smallest_chip", true, k128K, "", std::nullopt, "device connected，find128KBchip", false,
                      "device connected，find 128KB chip   ", "device connected，find     \r\nchip capa:128KB (1Mbits)",
                      kChipBox, ui::MB_ICONINFORMATION, 0, "128Kbytes", true},
        DetectionCase{"largest_chip", true, k8M, "", std::nullopt, "device connected，find8MBchip", false,
                      "device connected，find 8MB chip   ", "device connected，find     \r\nchip capa:8MB (64Mbits)",
                      kChipBox, ui::MB_ICONINFORMATION, 6, "8Mbytes", true},
        DetectionCase{"family_4_keeps_the_users_choice", true, k2M, "getinfo:*=family:4", 2,
                      "device connected，find2MBchip", false, "device connected，find 512KB chip   ",
                      "device connected，find     \r\nchip capa:512KB (4Mbits)", kChipBox, ui::MB_ICONINFORMATION, 2,
                      "512Kbytes", true},
        DetectionCase{"identification_fails_keeps_the_choice", true, k2M, "getinfo:*=fail", 5,
                      "device connected，find2MBchip", false, "device connected，find 4MB chip   ",
                      "device connected，find     \r\nchip capa:4MB (32Mbits)", kChipBox, ui::MB_ICONINFORMATION, 5,
                      "4Mbytes", true},
        // 23 passes the identification's range test but has no list entry.
        DetectionCase{"code_23_has_no_entry", true, k2M, "getinfo:*=code:0x17", 1, "device connected，find2MBchip",
                      false, "device connected，find 256KB chip   ",
                      "device connected，find     \r\nchip capa:256KB (2Mbits)", kChipBox, ui::MB_ICONINFORMATION, 1,
                      "256Kbytes", true},
        DetectionCase{"code_24_has_no_entry", true, k2M, "getinfo:*=code:0x18", std::nullopt,
                      "device connected，find2MBchip", false, "device connected，find 2MB chip   ",
                      "device connected，find     \r\nchip capa:2MB (16Mbits)", kChipBox, ui::MB_ICONINFORMATION, 4,
                      "2Mbytes", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::app
