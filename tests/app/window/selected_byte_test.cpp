// The status row shows the byte the user chose: its offset and its value,
// as the choice moves by click, key or Address location and as the byte
// changes; a place beyond the image's end has no value, and a new image
// starts without a choice.
#include <gtest/gtest.h>

#include <string>

#include "app/window/part_hosts.h"
#include "app/window/resource_ids.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"
#include "tests/app/chip/chip_test_support.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::ChipTest;
using testing::Erased;
using testing::k128K;

class SelectedByteTest : public ChipTest {
 protected:
  void SetUp() override {
    ChipTest::SetUp();
    WriteChip(Erased(k128K));
    StartWindow();
  }
  std::string Shown() { return Model().text(IDC_SELECTION); }
  // As the grid does it: the focus on press, the click on release.
  void ClickCell(int row, int col) {
    Model().setFocusCell(IDC_HEX_GRID, row, col);
    Model().setFocus(IDC_HEX_GRID);
    platform::postMessage(Dialog().Handle(), ui::UI_CELL_CLICK, IDC_HEX_GRID, ui::packCellClick(row, col, 4, 5));
    Window().Pump();
  }
  void Type(const std::string& text, int caret) {
    Model().userEdit(IDC_CELL_EDITOR, text, ui::Selection{caret, caret});
    platform::postMessage(Dialog().Handle(), ui::UI_EDIT_CHANGE, IDC_CELL_EDITOR, ui::packSelection(caret, caret));
    Window().Pump();
  }
};

TEST_F(SelectedByteTest, FollowsTheChosenByteAndItsValue) {
  EXPECT_EQ(Shown(), "");
  Bytes image(0x40);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  OpenImage("a.bin", image);
  EXPECT_EQ(Shown(), "") << "a new image: nothing chosen";

  ClickCell(2, 4);
  EXPECT_EQ(Shown(), "00000013h: 13h");
  Window().Key(ui::KEY_DOWN);
  EXPECT_EQ(Shown(), "00000023h: 23h");
  Dialog().HexView().GoToAddress(0x3F);
  EXPECT_EQ(Shown(), "0000003Fh: 3Fh");
  ClickCell(5, 1);
  EXPECT_EQ(Shown(), "00000040h: beyond the end");

  // Two digits typed on byte 0: the value changes, the editor moves on.
  Window().Click(ID_EDIT_MODE);
  ClickCell(1, 1);
  EXPECT_EQ(Shown(), "00000000h: 00h");
  Type("E0", 1);
  EXPECT_EQ(Shown(), "00000000h: E0h");
  Type("EE", 2);
  EXPECT_EQ(Shown(), "00000001h: 01h");
  Dialog().HexView().GoToAddress(0);
  EXPECT_EQ(Shown(), "00000000h: EEh");

  prompter_.answerBox(ui::IDNO);  // the edit may go
  OpenImage("b.bin", {7});
  EXPECT_EQ(Shown(), "");
}

TEST(SelectedByteTextTest, OffsetAndValueAsTheStatusRowShowsThem) {
  EXPECT_EQ(SelectedByteText(std::nullopt, std::nullopt), "");
  EXPECT_EQ(SelectedByteText(0, 0x0A), "00000000h: 0Ah");
  EXPECT_EQ(SelectedByteText(0xFFFFFFFFull, 0xFF), "FFFFFFFFh: FFh");
  EXPECT_EQ(SelectedByteText(0x123456789ull, 1), "123456789h: 01h");
  EXPECT_EQ(SelectedByteText(0x10, std::nullopt), "00000010h: beyond the end");
}

}  // namespace
}  // namespace brevix::app
