// Erase, empty check and read through the main window and the simulated
// programmer, and what every chip command shares: the connect failure
// report and the busy flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/resource_ids.h"
#include "tests/app/chip/chip_test_support.h"
#include "platform/ui/input_messages.h"
#include "platform/message_queue.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::ChipTest;
using testing::Erased;
using testing::k128K;
using testing::k2M;
using testing::kProtectedBox;
using testing::kProtectedStatus;
using testing::Pattern;
using testing::PrintTo;
using testing::StatusLog;
using testing::TextTrigger;

const std::string kFinishSound = "sound/finishsound.wav";
const std::string kEraseSound = "sound/del.wav";
const char* const kEraseFailed = "erase failed，take a look at device and chip...";
const char* const kEraseFailedBox = "erase failed！   ";

// --- erase ------------------------------------------------------------------

struct EraseCase {
  const char* name;
  const char* faults;
  const char* chipStatus;  // status register of the chip; "" for none
  bool erased;
  const char* finalStatus;
  const char* box;  // after a failure
};

class EraseTest : public ChipTest, public ::testing::WithParamInterface<EraseCase> {};

// A failed erase ends the command in red, with a box and a beep; the status
// line never stays at "erasing...", and the connection is closed.
TEST_P(EraseTest, ErasesOrSaysWhyNot) {
  const EraseCase& c = GetParam();
  const Bytes before = Pattern(k128K);
  WriteChip(before);
  if (*c.chipStatus != '\0') sim_.set(test::SimSetting::status, c.chipStatus);
  StartWindow();
  SetFaults(c.faults);
  StatusLog statuses(Model());

  Run(IDC_ERASE);

  EXPECT_EQ(Chip(), c.erased ? Erased(k128K) : before);
  EXPECT_EQ(Status(), c.finalStatus);
  EXPECT_EQ(StatusIsError(), !c.erased);
  EXPECT_TRUE(statuses.Contains("erasing..."));
  EXPECT_EQ(BoxTexts(), c.erased ? std::vector<std::string>{} : std::vector<std::string>{c.box});
  EXPECT_EQ(Beeps(), c.erased ? 0 : 1);
  EXPECT_EQ(Sounds(), c.erased ? std::vector<std::string>{kEraseSound} : std::vector<std::string>{});
  EXPECT_EQ(Dialog().m_erasing, 0);
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
}

INSTANTIATE_TEST_SUITE_P(Chips, EraseTest,
                         ::testing::Values(EraseCase{"written_chip", "", "", true, "erase success...", ""},
                                           EraseCase{"erase_call_fails", "erase:1=fail", "", false, kEraseFailed,
                                                     kEraseFailedBox},
                                           // The reason comes from the library: the user is sent
                                           // to where protection is cleared.
                                           EraseCase{"protected_chip", "", "0x1C", false, kProtectedStatus,
                                                     kProtectedBox}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- empty check ---------------------------------------------------------------

enum class Content { erased, lastByteZero, firstByteZero };

struct EmptyCase {
  const char* name;
  Content content;
  bool sounds;
  const char* faults;
  const char* status;
  bool error;
  int beeps;
  const char* box;  // "" for none
  unsigned icon;
  const char* progress;
  bool finishSound;
};

class EmptyCheckTest : public ChipTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyCheckTest, ReportsWhatTheChipHolds) {
  const EmptyCase& c = GetParam();
  Bytes chip = Erased(k128K);
  if (c.content == Content::lastByteZero) chip.back() = 0x00;
  if (c.content == Content::firstByteZero) chip.front() = 0x00;
  WriteChip(chip);
  NotifySounds(c.sounds);
  StartWindow();
  SetFaults(c.faults);

  Run(IDC_EMPTY_CHECK);

  EXPECT_EQ(Status(), c.status);
  EXPECT_EQ(StatusIsError(), c.error);
  EXPECT_EQ(Beeps(), c.beeps);
  const auto boxes = Boxes();
  if (*c.box == '\0') {
    EXPECT_TRUE(boxes.empty());
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].style, ui::MB_OK | c.icon);
  }
  // The bar is hidden at the end but keeps where it got to.
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(ProgressText(), c.progress);
  EXPECT_EQ(Sounds(), c.finishSound ? std::vector<std::string>{kFinishSound} : std::vector<std::string>{});
  EXPECT_EQ(Dialog().m_blankChecking, 0);
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
  EXPECT_EQ(Chip(), chip);
}

constexpr unsigned kInfo = ui::MB_ICONINFORMATION;
constexpr unsigned kExclamation = ui::MB_ICONEXCLAMATION;
constexpr const char* kEmptyFailed = "failed，take a look at device and chip...";

INSTANTIATE_TEST_SUITE_P(
    Chips, EmptyCheckTest,
    ::testing::Values(
        EmptyCase{"erased", Content::erased, true, "", "chip is empty...", false, 0, "chip is empty!   ", kInfo,
                  "empty100%", true},
        EmptyCase{"erased_sounds_off", Content::erased, false, "", "chip is empty...", false, 0, "chip is empty!   ",
                  kInfo, "empty100%", false},
        // Every block is read; the bar stays where it was before the last one.
        EmptyCase{"last_byte_zero", Content::lastByteZero, true, "", "not empty!", true, 0, "not empty!   ",
                  kExclamation, "empty93%", false},
        EmptyCase{"first_byte_zero", Content::firstByteZero, true, "", "not empty!", true, 0, "not empty!   ",
                  kExclamation, "empty0%", false},
        EmptyCase{"read_fails_at_block_3", Content::erased, true, "read:3=fail", kEmptyFailed, true, 1, "", 0,
                  "empty12%", false},
        EmptyCase{"read_moves_nothing", Content::erased, true, "read:2=zero", kEmptyFailed, true, 1, "", 0,
                  "empty6%", false},
        EmptyCase{"read_cut_short_counts_what_came", Content::lastByteZero, true, "read:*=short:4096", "not empty!",
                  true, 0, "not empty!   ", kExclamation, "empty96%", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- read ------------------------------------------------------------------------

class ReadTest : public ChipTest {};

TEST_F(ReadTest, MakesTheChipTheImageCalledChipDates) {
  const Bytes chip = Pattern(k128K, 1);
  WriteChip(chip);
  StartWindow();
  StatusLog statuses(Model());

  Run(IDC_READ);

  EXPECT_EQ(ReadFile("z_orn0.dll"), chip);
  EXPECT_EQ(ReadFile("z_orn1.dll"), chip);
  EXPECT_TRUE(Dialog().m_image.IsChipData());
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "chip dates");
  EXPECT_TRUE(statuses.Contains("read success..."));
  EXPECT_EQ(Status(), "read success！");
  EXPECT_EQ(ProgressText(), "read100%");
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(Sounds(), std::vector<std::string>{kFinishSound});
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Dialog().m_reading, 0);
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
}

TEST_F(ReadTest, RewritesWorkFileZeroWhileItIsTheImage) {
  WriteChip(Pattern(k128K, 1));
  StartWindow();
  Run(IDC_READ);
  ASSERT_TRUE(Dialog().m_image.IsChipData());

  const Bytes second = Pattern(k128K, 2);
  WriteChip(second);
  prompter_.answerBox(ui::IDNO);  // the unsaved chip read may go
  Run(IDC_READ);

  EXPECT_EQ(ReadFile("z_orn0.dll"), second);
  EXPECT_EQ(ReadFile("z_orn1.dll"), second);
  EXPECT_TRUE(Dialog().m_image.IsChipData());
  EXPECT_EQ(Dialog().m_image.WorkingLength(), k128K);
  EXPECT_EQ(Status(), "read success！");
}

TEST_F(ReadTest, LeavesEditModeFirst) {
  WriteChip(Pattern(k128K, 1));
  StartWindow();
  OpenImage("a.bin", Pattern(64, 3));
  Window().Click(IDC_EDIT_MODE);
  ASSERT_EQ(Dialog().m_editMode, 1);
  StatusLog statuses(Model());

  Run(IDC_READ);

  EXPECT_EQ(Dialog().m_editMode, 0);
  EXPECT_FALSE(Model().isMenuItemChecked(ID_EDIT_MODE));
  EXPECT_EQ(Model().control(IDC_EDIT_MODE)->look.iconOut, 140);
  const auto texts = statuses.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "scan mode selected...");
  EXPECT_EQ(Status(), "read success！");
}

class ReadInEditModeTest : public ReadTest, public ::testing::WithParamInterface<const char*> {};

// The read leaves edit mode the way the hex view does: the editor over the
// chosen byte goes, the focus mark is back and Fill is greyed, whether the
// read then fails or not.
TEST_P(ReadInEditModeTest, LeavesEditModeThroughTheHexView) {
  WriteChip(Pattern(k128K, 1));
  StartWindow();
  OpenImage("a.bin", Pattern(64, 3));
  Window().Click(IDC_EDIT_MODE);
  Model().setFocusCell(IDC_HEX_GRID, 2, 3);
  Model().setFocus(IDC_HEX_GRID);
  platform::postMessage(Dialog().Handle(), ui::UI_CELL_CLICK, IDC_HEX_GRID, ui::packCellClick(2, 3, 4, 5));
  Window().Pump();
  ASSERT_TRUE(Model().isVisibleControl(IDC_CELL_EDITOR));
  ASSERT_TRUE(Model().isMenuItemChoosable(ID_FILL_FILE));
  SetFaults(GetParam());

  Run(IDC_READ);

  EXPECT_EQ(Dialog().m_editMode, 0);
  EXPECT_FALSE(Model().isVisibleControl(IDC_CELL_EDITOR));
  EXPECT_TRUE(Model().grid(IDC_HEX_GRID)->showFocusMark);
  EXPECT_FALSE(Model().isMenuItemChoosable(ID_FILL_FILE));
  EXPECT_FALSE(Model().isChecked(IDC_EDIT_MODE));
  EXPECT_NE(Model().focus(), IDC_CELL_EDITOR);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadInEditModeTest, ::testing::Values("read:2=fail", ""),
                         [](const auto& info) { return std::string(*info.param ? "failing" : "succeeding"); });

TEST_F(ReadTest, FailureAtBlockThreeKeepsTheImageShown) {
  const Bytes chip = Pattern(k128K, 1);
  WriteChip(chip);
  StartWindow();
  const Bytes image = Pattern(5000, 4);
  OpenImage("a.bin", image);
  SetFaults("read:3=fail");

  Run(IDC_READ);

  EXPECT_EQ(Status(), "read failed，take a look at device and chip capa...");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Beeps(), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Sounds().empty());
  // Work file 0 keeps the two blocks that came; the image is still a.bin.
  EXPECT_EQ(ReadFile("z_orn0.dll"), Bytes(chip.begin(), chip.begin() + 16384));
  EXPECT_EQ(Dialog().m_image.SourcePath(), Path("a.bin"));
  EXPECT_EQ(ReadFile("z_orn1.dll"), image);
  EXPECT_EQ(Model().text(IDC_FILE_NAME), "a.bin");
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(Dialog().m_reading, 0);
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
}

// --- shared by every command -------------------------------------------------------

struct ConnectCase {
  const char* name;
  int button;
  bool plugged;
  bool chip;
  const char* status;
  const char* box;
};

class ConnectFailureTest : public ChipTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectFailureTest, ReportsOnStatusLineAndInABox) {
  const ConnectCase& c = GetParam();
  Plug(c.plugged);
  if (c.chip) WriteChip(Erased(k128K));
  StartWindow();
  OpenImage("a.bin", Pattern(100));

  Run(c.button);

  EXPECT_EQ(Status(), c.status);
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Beeps(), 1);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.box);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].style, ui::MB_OK | ui::MB_ICONEXCLAMATION);
  EXPECT_TRUE(Sounds().empty());
  EXPECT_FALSE(ProgressShown());
  EXPECT_FALSE(AnyBusyFlag());
}

constexpr const char* kNoDevice = "device not connected...";
constexpr const char* kNoDeviceBox = "device not connected！    ";
constexpr const char* kNoChip = "device connected,chip not connected...";
constexpr const char* kNoChipBox = "device connected,chip not connected!   ";

INSTANTIATE_TEST_SUITE_P(
    Commands, ConnectFailureTest,
    ::testing::Values(ConnectCase{"erase_unplugged", IDC_ERASE, false, true, kNoDevice, kNoDeviceBox},
                      ConnectCase{"erase_no_chip", IDC_ERASE, true, false, kNoChip, kNoChipBox},
                      ConnectCase{"empty_unplugged", IDC_EMPTY_CHECK, false, true, kNoDevice, kNoDeviceBox},
                      ConnectCase{"empty_no_chip", IDC_EMPTY_CHECK, true, false, kNoChip, kNoChipBox},
                      ConnectCase{"read_unplugged", IDC_READ, false, true, kNoDevice, kNoDeviceBox},
                      ConnectCase{"read_no_chip", IDC_READ, true, false, kNoChip, kNoChipBox},
                      ConnectCase{"burn_unplugged", IDC_BURN, false, true, kNoDevice, kNoDeviceBox},
                      ConnectCase{"burn_no_chip", IDC_BURN, true, false, kNoChip, kNoChipBox},
                      ConnectCase{"verify_unplugged", IDC_VERIFY, false, true, kNoDevice, kNoDeviceBox},
                      ConnectCase{"verify_no_chip", IDC_VERIFY, true, false, kNoChip, kNoChipBox},
                      ConnectCase{"auto_unplugged", IDC_AUTO, false, true, kNoDevice, kNoDeviceBox},
                      ConnectCase{"auto_no_chip", IDC_AUTO, true, false, kNoChip, kNoChipBox}),
    [](const auto& info) { return std::string(info.param.name); });

struct BusyCase {
  const char* name;
  int button;
  int watched;  // the control whose text marks "the transfer runs"
  const char* text;
  std::atomic<bool> CProgrammerDlg::*flag;
};

class BusyFlagTest : public ChipTest, public ::testing::WithParamInterface<BusyCase> {};

// The flag is up while the command works and down when it ends, so the
// window refuses to close meanwhile.
TEST_P(BusyFlagTest, IsSetOnlyWhileTheCommandRuns) {
  const BusyCase& c = GetParam();
  const Bytes image = Pattern(k128K, 5);
  WriteChip(c.button == IDC_VERIFY ? image : Erased(k128K));
  StartWindow();
  OpenImage("a.bin", image);
  int seen = -1;
  bool others = true;
  TextTrigger trigger(Model(), c.watched, c.text, [&] {
    CProgrammerDlg& d = Dialog();
    seen = (d.*c.flag).load();
    others = d.m_erasing + d.m_burning + d.m_verifying + d.m_reading + d.m_blankChecking != seen;
  });

  Run(c.button);

  ASSERT_TRUE(trigger.Fired());
  EXPECT_EQ(seen, 1);
  EXPECT_FALSE(others);
  EXPECT_FALSE(AnyBusyFlag());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BusyFlagTest,
    ::testing::Values(BusyCase{"erase", IDC_ERASE, IDC_STATUS, "erasing...", &CProgrammerDlg::m_erasing},
                      BusyCase{"empty", IDC_EMPTY_CHECK, IDC_PROGRESS, "empty50%", &CProgrammerDlg::m_blankChecking},
                      BusyCase{"read", IDC_READ, IDC_PROGRESS, "read50%", &CProgrammerDlg::m_reading},
                      BusyCase{"burn", IDC_BURN, IDC_PROGRESS, "burned50%", &CProgrammerDlg::m_burning},
                      BusyCase{"verify", IDC_VERIFY, IDC_PROGRESS, "verified50%", &CProgrammerDlg::m_verifying}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::app
