// Detection through the main window and libostrave's simulated programmer:
// the quiet detection at start, then the reporting one behind F5.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
constexpr std::uint32_t k16M = 16777216;
constexpr std::uint32_t k32M = 33554432;
constexpr std::uint32_t k128M = 134217728;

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
  int selectionAfter;  // -1: none, the user has to pick
  const char* capacityAfter;
  bool lookDataEnabled;
  const char* nameLabel = "";
  const char* jedec = nullptr;  // the part the simulator plays; its default for the size
  const char* sfdp = nullptr;   // "off": an unknown id has no size the library can find
};

constexpr const char* kChipBox = "chip info";

class DetectionTest : public AppTest, public ::testing::WithParamInterface<DetectionCase> {
 protected:
  // Only the length of the chip file counts here: a sparse file is enough.
  void InsertSparseChip(std::uint32_t size) {
    WriteFile("chip.bin", {});
    std::filesystem::resize_file(Path("chip.bin"), size);
  }
};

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
  if (c.chipSize > k8M) {
    InsertSparseChip(c.chipSize);
  } else if (c.chipSize != 0) {
    InsertChip(c.chipSize);
  }
  if (c.jedec) sim_.set(test::SimSetting::jedec, c.jedec);
  if (c.sfdp) sim_.set(test::SimSetting::sfdp, c.sfdp);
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
  EXPECT_EQ(window.Dialog().m_chipSize, c.selectionAfter < 0 ? 0u : 1u << (c.selectionAfter + 17));
  EXPECT_EQ(model.text(IDC_CHIP_NAME), c.nameLabel);
  EXPECT_EQ(model.isMenuItemChoosable(ID_LOOK_DATA), c.lookDataEnabled);
  EXPECT_EQ(window.Dialog().m_deviceHandle, 0);  // both detections close the connection
  window.Close();
}

const char* kNoDevice = "device not connected...";
const char* kNoDeviceBox = "device not connected!    ";
const char* kNoChipQuiet = "device connected,no chip...";
const char* kNoChipReport = "device connected,chip not connected...";
const char* kNoChipBox = "device connected,chip not connected!    ";

const char* kSizeUnknown = "device connected，chip size unknown，pick its type in the list...";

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
                      "device connected，find 2MB chip   ",
                      "device connected，find     \r\nchip capa:2MB (16Mbits)\r\nW25X16  EF 30 15", kChipBox,
                      ui::MB_ICONINFORMATION, 4, "2Mbytes", true, "W25X16  EF 30 15"},
        DetectionCase{"code_0x110_counts_as_16", true, k2M, "getinfo:*=code:0x110", std::nullopt,
                      "device connected，find128KBchip", false, "device connected，find 128KB chip   ",
                      "device connected，find     \r\nchip capa:128KB (1Mbits)\r\nW25X16  EF 30 15", kChipBox,
                      ui::MB_ICONINFORMATION, 0, "128Kbytes", true, "W25X16  EF 30 15"},
        DetectionCase{"smallest_chip", true, k128K, "", std::nullopt, "device connected，find128KBchip", false,
                      "device connected，find 128KB chip   ",
                      "device connected，find     \r\nchip capa:128KB (1Mbits)\r\nW25X10  EF 30 11", kChipBox,
                      ui::MB_ICONINFORMATION, 0, "128Kbytes", true, "W25X10  EF 30 11"},
        DetectionCase{"8M_chip", true, k8M, "", std::nullopt, "device connected，find8MBchip", false,
                      "device connected，find 8MB chip   ",
                      "device connected，find     \r\nchip capa:8MB (64Mbits)\r\nW25X64  EF 30 17", kChipBox,
                      ui::MB_ICONINFORMATION, 6, "8Mbytes", true, "W25X64  EF 30 17"},
        DetectionCase{"16M_chip", true, k16M, "", std::nullopt, "device connected，find16MBchip", false,
                      "device connected，find 16MB chip   ",
                      "device connected，find     \r\nchip capa:16MB (128Mbits)\r\nW25Q128JV  EF 40 18", kChipBox,
                      ui::MB_ICONINFORMATION, 7, "16Mbytes", true, "W25Q128JV  EF 40 18"},
        DetectionCase{"32M_macronix", true, k32M, "", std::nullopt, "device connected，find32MBchip", false,
                      "device connected，find 32MB chip   ",
                      "device connected，find     \r\nchip capa:32MB (256Mbits)\r\nMX25L25645G  C2 20 19", kChipBox,
                      ui::MB_ICONINFORMATION, 8, "32Mbytes", true, "MX25L25645G  C2 20 19", "C22019"},
        // 2^27 bytes: the largest type, whose bits no longer fit the
        // "%dKbits" of the small chips.
        DetectionCase{"largest_chip", true, k128M, "", std::nullopt, "device connected，find128MBchip", false,
                      "device connected，find 128MB chip   ",
                      "device connected，find     \r\nchip capa:128MB (1024Mbits)\r\nW25Q01JV  EF 40 21", kChipBox,
                      ui::MB_ICONINFORMATION, 10, "128Mbytes", true, "W25Q01JV  EF 40 21"},
        DetectionCase{"family_4_keeps_the_users_choice", true, k2M, "getinfo:*=family:4", 2,
                      "device connected，find2MBchip", false, "device connected，find 512KB chip   ",
                      "device connected，find     \r\nchip capa:512KB (4Mbits)\r\nW25X16  EF 30 15", kChipBox,
                      ui::MB_ICONINFORMATION, 2, "512Kbytes", true, "W25X16  EF 30 15"},
        DetectionCase{"identification_fails_keeps_the_choice", true, k2M, "getinfo:*=fail", 5,
                      "device connected，find2MBchip", false, "device connected，find 4MB chip   ",
                      "device connected，find     \r\nchip capa:4MB (32Mbits)\r\nW25X16  EF 30 15", kChipBox,
                      ui::MB_ICONINFORMATION, 5, "4Mbytes", true, "W25X16  EF 30 15"},
        // Codes 23 and 24 now have entries of their own.
        DetectionCase{"code_23_selects_25X128", true, k2M, "getinfo:*=code:0x17", 1, "device connected，find16MBchip",
                      false, "device connected，find 16MB chip   ",
                      "device connected，find     \r\nchip capa:16MB (128Mbits)\r\nW25X16  EF 30 15", kChipBox,
                      ui::MB_ICONINFORMATION, 7, "16Mbytes", true, "W25X16  EF 30 15"},
        DetectionCase{"code_24_selects_25X256", true, k2M, "getinfo:*=code:0x18", std::nullopt,
                      "device connected，find32MBchip", false, "device connected，find 32MB chip   ",
                      "device connected，find     \r\nchip capa:32MB (256Mbits)\r\nW25X16  EF 30 15", kChipBox,
                      ui::MB_ICONINFORMATION, 8, "32Mbytes", true, "W25X16  EF 30 15"},
        DetectionCase{"code_27_has_no_entry", true, k2M, "getinfo:*=code:0x1B", 3, "device connected，find2MBchip",
                      false, "device connected，find 1MB chip   ",
                      "device connected，find     \r\nchip capa:1MB (8Mbits)\r\nW25X16  EF 30 15", kChipBox,
                      ui::MB_ICONINFORMATION, 3, "1Mbytes", true, "W25X16  EF 30 15"},
        // A part the table lacks and that has no SFDP: nothing tells its
        // size, so no type stays selected until the user picks one.
        DetectionCase{"size_unknown", true, k2M, "", std::nullopt, kSizeUnknown, true, kSizeUnknown,
                      "chip found, but its size is unknown!    \r\npick its type in the type list, then try again   "
                      "\r\nunknown chip 12 34 15",
                      kChipBox, ui::MB_ICONEXCLAMATION, -1, "unknown", true, "unknown chip 12 34 15", "123415", "off"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::app
