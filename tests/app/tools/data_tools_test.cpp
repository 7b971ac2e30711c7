// The data tools in the main window over real files and libostrave's
// simulated programmer: Fill file, Address location, Data look and Find
// data, driven through their dialogs as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/address_dialog.h"
#include "app/tools/data_look.h"
#include "app/tools/fill_dialog.h"
#include "app/tools/find_dialog.h"
#include "app/tools/find_search.h"
#include "app/hexview/hex_view.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/app/chip/chip_test_support.h"
#include "tests/app/device_handles.h"
#include "tests/app/tools/data_tools_support.h"
#include "tests/app/window_shows.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::kWaitMs;
using testing::Press;
using testing::ShownBytes;
using testing::ShownEditMode;
using testing::ShownTopRow;
using testing::StatusShowsError;
using testing::Toggle;
using testing::Type;
using testing::TypeChar;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kHexMessage = "请输入0~F之间的16进制字符！   ";
constexpr const char* kFilled = "文件填充结束...";
constexpr const char* kNotFound = "finished！\r\nnot found...      ";

std::string SumCodeText(const Bytes& bytes) {
  unsigned long long sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  char text[24];
  std::snprintf(text, sizeof text, "%010llX", sum);
  return text;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DataToolsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ui::setWindowHost(&host_);
  }
  void TearDown() override {
    window_.reset();
    ui::setWindowHost(nullptr);
    AppTest::TearDown();
  }

  void StartWindow() {
    window_.reset();
    products_ = LoadDeviceLibrary();
    products_.deviceSymbols = testing::DeviceHandles::Counting(products_.deviceSymbols);
    window_ = std::make_unique<testing::WindowDriver>(products_);
    ASSERT_TRUE(window_->Create());
    ASSERT_TRUE(window_->WaitIdle());
  }
  CProgrammerDlg& Dialog() { return window_->Dialog(); }
  ui::WindowModel& Main() { return window_->Model(); }

  void OpenImage(const Bytes& bytes) {
    WriteFile("image.bin", bytes);
    ASSERT_EQ(Dialog().OpenImage(Path("image.bin"), true), 1);
  }
  void EditMode() {
    window_->Click(ID_EDIT_MODE);
    ASSERT_EQ(ShownEditMode(Main()), true);
  }
  // The working copy as the grid shows it: the images here fit on one page.
  Bytes WorkingCopy() { return ShownBytes(Main()); }
  std::optional<ui::CellPos> Focus() { return Main().focusCell(IDC_HEX_GRID); }
  // The image address of the grid's focus cell.
  std::optional<std::uint64_t> FocusAddress() {
    const std::optional<ui::CellPos> focus = Focus();
    if (!focus) return std::nullopt;
    return (ShownTopRow(Main()) + static_cast<std::uint64_t>(focus->row) - 1) * 16 +
           static_cast<std::uint64_t>(focus->col) - 1;
  }
  bool WaitAtHit() {
    return Dialog().Worker().WaitForCommandCode([](std::uint8_t code) { return code == FIND_AT_HIT; }, kWaitMs);
  }
  std::vector<ui::MessageBoxRequest> BoxesWith(const std::string& text) const {
    std::vector<ui::MessageBoxRequest> found;
    for (const ui::MessageBoxRequest& box : Boxes()) {
      if (box.text == text) found.push_back(box);
    }
    return found;
  }

  testing::ToolHost host_;
  StartupProducts products_;
  std::unique_ptr<testing::WindowDriver> window_;
};

// --- Fill file ----------------------------------------------------------------

TEST_F(DataToolsTest, FillWritesTheRangeAndReachesAnAddressBeyondTheEndThroughFF) {
  const Bytes image(16, 0x11);
  struct Case {
    const char* address;
    const char* length;
    Bytes expected;
  };
  Bytes inside = image;
  std::fill(inside.begin() + 4, inside.begin() + 7, 0xAA);
  Bytes straddling = image;
  std::fill(straddling.begin() + 12, straddling.end(), 0xAA);
  const Case cases[] = {
      {"10", "4", Concat(image, Bytes(4, 0xAA))},                           // at the length: appended
      {"20", "4", Concat(Concat(image, Bytes(16, 0xFF)), Bytes(4, 0xAA))},  // beyond: the gap is 0xFF
      {"20", "0", Concat(image, Bytes(16, 0xFF))},                          // length 0 still extends
      {"4", "3", inside},
      {"C", "8", Concat(straddling, Bytes(4, 0xAA))},
  };
  StartWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " x " + c.length);
    OpenImage(image);
    if (ShownEditMode(Main()) != true) EditMode();
    std::string progress;
    host_.Then([&](ui::WindowModel& fill) {
      Type(fill, IDC_FILL_ADDRESS, c.address);
      Type(fill, IDC_FILL_LENGTH, c.length);
      Type(fill, IDC_FILL_VALUE, "AA");
      Press(fill, IDC_FILL_OK);
      progress = fill.text(IDC_FILL_PROGRESS);
    });
    window_->Click(ID_FILL_FILE);
    EXPECT_EQ(WorkingCopy(), c.expected);
    EXPECT_EQ(progress, kFilled);
    EXPECT_EQ(Main().text(IDC_STATUS), kFilled);
    EXPECT_FALSE(StatusShowsError(Main()));
    EXPECT_EQ(Main().text(IDC_SUM_CODE), SumCodeText(c.expected));
    char size[32];
    std::snprintf(size, sizeof size, "%0.2fKB", static_cast<double>(c.expected.size()) / 1024);
    EXPECT_EQ(Main().text(IDC_FILE_SIZE), size);
    // Every filled byte differs from the source, or lies beyond it: red.
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const bool changed = i >= image.size() || c.expected[i] != image[i];
      EXPECT_EQ(Main().grid(IDC_HEX_GRID)->textColorOf(static_cast<int>(i / 16) + 1, static_cast<int>(i % 16) + 1),
                changed ? kMarkChangedColor : kMarkSameColor)
          << "byte " << i;
    }
  }
}

TEST_F(DataToolsTest, FillFromTheEndAppendsAgainAndAgain) {
  StartWindow();
  OpenImage(Bytes(16, 0x22));
  EditMode();
  std::vector<std::string> addresses;
  bool readOnly = false;
  host_.Then([&](ui::WindowModel& fill) {
    Toggle(fill, IDC_FILL_FROM_END);
    addresses.push_back(fill.text(IDC_FILL_ADDRESS));
    readOnly = fill.control(IDC_FILL_ADDRESS)->readOnly;
    TypeChar(fill, IDC_FILL_ADDRESS, '5');  // refused by the read-only field
    Type(fill, IDC_FILL_LENGTH, "4");
    Type(fill, IDC_FILL_VALUE, "5A");
    Press(fill, IDC_FILL_OK);
    addresses.push_back(fill.text(IDC_FILL_ADDRESS));
    Press(fill, IDC_FILL_OK);
    addresses.push_back(fill.text(IDC_FILL_ADDRESS));
    Toggle(fill, IDC_FILL_FROM_END);
    addresses.push_back(fill.text(IDC_FILL_ADDRESS));
    EXPECT_FALSE(fill.control(IDC_FILL_ADDRESS)->readOnly);
  });
  window_->Click(ID_FILL_FILE);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(addresses, (std::vector<std::string>{"10", "14", "18", "0"}));
  EXPECT_EQ(WorkingCopy(), Concat(Bytes(16, 0x22), Bytes(8, 0x5A)));
}

TEST_F(DataToolsTest, FillTellsWhatIsMissingOrThatEditModeIsOff) {
  struct Case {
    const char* address;
    const char* length;
    const char* value;
    const char* message;
  };
  const Case missing[] = {
      {"", "", "", "请输入要填充数据的起始地址！   "},
      {"0", "", "", "请输入要填充数据的长度！   "},
      {"0", "1", "", "请输入要填充的数据！   "},
  };
  StartWindow();
  const Bytes image(16, 0x33);
  OpenImage(image);
  EditMode();
  for (const Case& c : missing) {
    prompter_.clear();
    host_.Then([&](ui::WindowModel& fill) {
      Type(fill, IDC_FILL_ADDRESS, c.address);
      Type(fill, IDC_FILL_LENGTH, c.length);
      Type(fill, IDC_FILL_VALUE, c.value);
      Press(fill, IDC_FILL_OK);
      EXPECT_EQ(fill.text(IDC_FILL_PROGRESS), "null");
    });
    window_->Click(ID_FILL_FILE);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.message;
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_EQ(boxes[0].style, ui::MB_OK | ui::MB_ICONWARNING);
  }

  window_->Click(ID_EDIT_MODE);  // back to scan mode
  prompter_.clear();
  std::string progress;
  host_.Then([&](ui::WindowModel& fill) {
    Type(fill, IDC_FILL_VALUE, "00");
    Press(fill, IDC_FILL_OK);
    progress = fill.text(IDC_FILL_PROGRESS);
  });
  window_->Click(ID_FILL_FILE);
  const char* notEditable = "文件处于非编辑模式，无法修改数据！";
  EXPECT_EQ(progress, notEditable);
  EXPECT_EQ(Main().text(IDC_STATUS), notEditable);
  EXPECT_TRUE(StatusShowsError(Main()));
  const auto boxes = BoxesWith(notEditable);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].style, ui::MB_OK);
  EXPECT_EQ(WorkingCopy(), image);
}

// The working copy is what a running command reads: a fill waits for no
// command and is refused with the box a drop gets.
TEST_F(DataToolsTest, FillIsRefusedWhileACommandRuns) {
  InsertChip(131072);
  StartWindow();
  const Bytes image(16, 0x33);
  OpenImage(image);
  EditMode();
  testing::GatedPrompter gate(prompter_, "chip info");
  ui::PrompterScope scope(gate);
  window_->Click(IDC_DETECT);
  ASSERT_TRUE(gate.WaitHeld());
  std::vector<std::string> progress;
  host_.Then([&](ui::WindowModel& fill) {
    Type(fill, IDC_FILL_LENGTH, "4");
    Type(fill, IDC_FILL_VALUE, "AA");
    Press(fill, IDC_FILL_OK);
    progress.push_back(fill.text(IDC_FILL_PROGRESS));
    gate.Release();
    ASSERT_TRUE(Dialog().Worker().WaitIdle(kWaitMs));
    Press(fill, IDC_FILL_OK);
    progress.push_back(fill.text(IDC_FILL_PROGRESS));
  });
  window_->Click(ID_FILL_FILE);
  EXPECT_EQ(progress, (std::vector<std::string>{"null", kFilled}));
  const auto refusals = BoxesWith("no operation！   ");
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].caption, "Warning");
  EXPECT_EQ(refusals[0].style, ui::MB_ICONINFORMATION);
  EXPECT_EQ(WorkingCopy(), Concat({0xAA, 0xAA, 0xAA, 0xAA}, Bytes(12, 0x33)));
}

TEST_F(DataToolsTest, AFillThatWouldPassTheImageLimitWritesNothing) {
  StartWindow();
  const Bytes image(16, 0x44);
  OpenImage(image);
  EditMode();
  host_.Then([&](ui::WindowModel& fill) {
    Type(fill, IDC_FILL_ADDRESS, "FFFFFFF0");
    Type(fill, IDC_FILL_LENGTH, "4294967295");
    Type(fill, IDC_FILL_VALUE, "1");
    Press(fill, IDC_FILL_OK);
  });
  window_->Click(ID_FILL_FILE);
  EXPECT_EQ(WorkingCopy(), image);
  EXPECT_TRUE(StatusShowsError(Main()));
  EXPECT_NE(Main().text(IDC_STATUS), kFilled);
}

// --- character checks -----------------------------------------------------------

TEST_F(DataToolsTest, EntryFieldsRefuseWhatTheyDoNotTake) {
  struct Case {
    int menu;
    int field;
    const char* typed;                 // the last character is the one checked
    const char* left;                  // the field afterwards
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {ID_FILL_FILE, IDC_FILL_ADDRESS, "1g", "1", std::string(kHexMessage)},  // "g" becomes "G": refused
      {ID_FILL_FILE, IDC_FILL_ADDRESS, "1f", "1F", std::nullopt},
      {ID_FILL_FILE, IDC_FILL_LENGTH, "2A", "2", std::string("请输入0~9之间的10进制字符！   ")},
      {ID_FILL_FILE, IDC_FILL_VALUE, "Z", "", std::string(kHexMessage)},
      {ID_LOOK_DATA, IDC_LOOK_ADDRESS, "1Q", "1", std::string(kHexMessage)},
      {ID_ADDRESS_LOCATION, IDC_LOCATE_ADDRESS, "AX", "A", std::string("请输入0~F之间的16进制字符！    ")},
      {ID_FIND_DATA, IDC_FIND_TEXT, "g h!", "g h!", std::nullopt},  // checked on OK only
  };
  StartWindow();
  OpenImage(Bytes(16, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    prompter_.clear();
    std::string left;
    ui::Selection caret;
    const auto typeInto = [&](ui::WindowModel& dialog) {
      Type(dialog, c.field, c.typed);
      left = dialog.text(c.field);
      caret = dialog.selection(c.field);
    };
    if (c.menu == ID_ADDRESS_LOCATION) {
      window_->Click(c.menu);
      ASSERT_FALSE(host_.Shown().empty());
      typeInto(*host_.Shown().back());
      Press(*host_.Shown().back(), ui::IDCANCEL);
    } else {
      host_.Then(typeInto);
      window_->Click(c.menu);
    }
    EXPECT_EQ(left, c.left);
    const auto boxes = Boxes();
    if (c.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, *c.message);
      EXPECT_EQ(boxes[0].caption, "提示");
      EXPECT_EQ(boxes[0].style, ui::MB_OK | ui::MB_ICONWARNING);
      // The caret is back where the refused character stood.
      const int at = static_cast<int>(std::string(c.typed).size()) - 1;
      EXPECT_EQ(caret, (ui::Selection{at, at}));
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

// --- Address location -----------------------------------------------------------

TEST_F(DataToolsTest, AddressLocationWindowsStayOpenAndWorkSideBySide) {
  StartWindow();
  OpenImage(Bytes(4096, 0x55));
  window_->Click(ID_ADDRESS_LOCATION);
  window_->Click(ID_ADDRESS_LOCATION);
  const std::vector<ui::WindowModel*> shown = host_.Shown();
  ASSERT_EQ(shown.size(), 2u);
  ui::WindowModel& first = *shown[0];
  ui::WindowModel& second = *shown[1];
  EXPECT_EQ(first.window().caption, "Address location");

  Type(first, IDC_LOCATE_ADDRESS, "123");
  Press(first, IDC_LOCATE_OK);
  EXPECT_EQ(FocusAddress(), 0x123u);
  Type(second, IDC_LOCATE_ADDRESS, "ff0");
  Press(second, IDC_LOCATE_OK);
  EXPECT_EQ(FocusAddress(), 0xFF0u);

  Press(first, ui::IDCANCEL);
  EXPECT_EQ(host_.Shown(), (std::vector<ui::WindowModel*>{&second}));
  Type(second, IDC_LOCATE_ADDRESS, "");
  Press(second, IDC_LOCATE_OK);
  Type(second, IDC_LOCATE_ADDRESS, "1000");  // one past the end
  Press(second, IDC_LOCATE_OK);
  EXPECT_EQ(FocusAddress(), 0xFF0u);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "请输入定位地址！   ");
  EXPECT_EQ(boxes[0].caption, "提示");
  EXPECT_EQ(boxes[1].text, "address is out file area！");
  Press(second, ui::IDCANCEL);
  EXPECT_TRUE(host_.Shown().empty());
}

// --- Data look ------------------------------------------------------------------

TEST_F(DataToolsTest, DataLookShowsTheImageByteAndTheChipByte) {
  Bytes image(64);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 3);
  // The simulated chip's content, as InsertChip writes it.
  const auto chipByte = [](std::uint32_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 8)); };
  const auto hex = [](std::uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return std::string(text);
  };
  struct Case {
    const char* what;
    bool plugged;
    bool chip;
    bool imageOpen;
    const char* address;
    std::string fileByte;
    std::string chipByte;
    std::string result;
  };
  const Case cases[] = {
      {"no programmer", false, false, true, "5", "0F", "未知", "查文件成功,设备未连接..."},
      {"programmer without chip", true, false, true, "5", "0F", "未知", "查文件成功,设备未连接..."},
      {"chip and image", true, true, true, "1F", hex(image[0x1F]), hex(chipByte(0x1F)), "查文件成功,查芯片成功..."},
      {"beyond the image", true, true, true, "140", "溢出", hex(chipByte(0x140)), "文件溢出,查芯片成功..."},
      {"beyond the chip", true, true, true, "20000", "溢出", "未知", "文件溢出,读芯片错误..."},
      {"no image", false, false, false, "0", "未知", "未知", "文件未打开,设备未连接..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plug(c.plugged);
    if (c.chip) {
      InsertChip(131072);
    } else {
      std::remove(Path("chip.bin").c_str());
    }
    StartWindow();
    if (c.imageOpen) OpenImage(image);
    prompter_.clear();
    std::vector<std::string> shown;
    host_.Then([&](ui::WindowModel& look) {
      EXPECT_EQ(look.text(IDC_LOOK_FILE_BYTE), "null");
      Type(look, IDC_LOOK_ADDRESS, c.address);
      Press(look, IDC_LOOK_OK);
      shown = {look.text(IDC_LOOK_FILE_BYTE), look.text(IDC_LOOK_CHIP_BYTE), look.text(IDC_LOOK_RESULT)};
    });
    window_->Click(ID_LOOK_DATA);
    EXPECT_EQ(shown, (std::vector<std::string>{c.fileByte, c.chipByte, c.result}));
    EXPECT_EQ(Main().text(IDC_STATUS), "查看结束...");
    EXPECT_EQ(testing::DeviceHandles::OpenCount(), 0u);  // the connection is closed again
    if (c.fileByte.size() == 2) {
      EXPECT_EQ(FocusAddress(), std::stoul(c.address, nullptr, 16));
    }
    for (const auto& box : Boxes()) ADD_FAILURE() << "unexpected box: " << box.text;
  }
}

TEST_F(DataToolsTest, DataLookAsksForAnAddress) {
  StartWindow();
  host_.Then([&](ui::WindowModel& look) {
    Type(look, IDC_LOOK_ADDRESS, "");
    Press(look, IDC_LOOK_OK);
    EXPECT_EQ(look.text(IDC_LOOK_RESULT), "null");
  });
  window_->Click(ID_LOOK_DATA);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "请输入要查看的地址！   ");
  EXPECT_EQ(boxes[0].caption, "提示");
}

// Connecting would close the connection of the command the worker runs: a
// look asked for meanwhile is refused, and the user is told so, as a drop
// or a fill is; once the worker is idle it works.
TEST_F(DataToolsTest, DataLookWaitsForNoCommandToRun) {
  InsertChip(131072);
  StartWindow();
  OpenImage(Bytes(64, 0x12));
  testing::GatedPrompter gate(prompter_, "chip info");
  ui::PrompterScope scope(gate);
  window_->Click(IDC_DETECT);
  ASSERT_TRUE(gate.WaitHeld());
  std::vector<std::string> results;
  host_.Then([&](ui::WindowModel& look) {
    Type(look, IDC_LOOK_ADDRESS, "3");
    Press(look, IDC_LOOK_OK);
    results.push_back(look.text(IDC_LOOK_RESULT));
    gate.Release();
    ASSERT_TRUE(Dialog().Worker().WaitIdle(kWaitMs));
    Press(look, IDC_LOOK_OK);
    results.push_back(look.text(IDC_LOOK_RESULT));
  });
  window_->Click(ID_LOOK_DATA);
  EXPECT_EQ(results, (std::vector<std::string>{"null", "查文件成功,查芯片成功..."}));
  const auto refusals = BoxesWith("no operation！   ");
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].caption, "Warning");
  EXPECT_EQ(refusals[0].style, ui::MB_ICONINFORMATION);
}

// --- Find data ------------------------------------------------------------------

class FindTest : public DataToolsTest {
 protected:
  // Types `text` in the mode given, presses OK and waits for the hit shown.
  std::optional<std::uint64_t> Search(ui::WindowModel& find, const std::string& text, bool hexMode = true) {
    if (find.text(IDC_FIND_TEXT) != text) Type(find, IDC_FIND_TEXT, text);
    const int mode = hexMode ? IDC_FIND_HEX_MODE : IDC_FIND_CHAR_MODE;
    if (!find.isChecked(mode)) {
      find.setChecked(mode, true);  // as the view does before it reports the click
      Press(find, mode);
    }
    Press(find, ui::IDOK);
    if (!WaitAtHit()) return std::nullopt;
    return FocusAddress();
  }
  void ExpectMarked(std::uint64_t address, int count) {
    const std::uint64_t first = ShownTopRow(Main()) * 16;
    for (int k = 0; k < count; ++k) {
      const std::uint64_t at = address + static_cast<std::uint64_t>(k) - first;
      const int row = static_cast<int>(at / 16) + 1;
      const int col = static_cast<int>(at % 16) + 1;
      const ui::Cell cell = *Main().cell(IDC_HEX_GRID, row, col);
      EXPECT_EQ(cell.textColor, ui::rgb(255, 255, 255)) << "cell " << row << "," << col;
      EXPECT_EQ(cell.backgroundColor, ui::rgb(0, 0, 255)) << "cell " << row << "," << col;
    }
  }
};

TEST_F(FindTest, HexModeReadsABCAsTheBytes0ABC) {
  StartWindow();
  Bytes image(256, 0xAB);
  image[0x25] = 0x0A;
  image[0x26] = 0xBC;
  OpenImage(image);
  host_.Then([&](ui::WindowModel& find) {
    EXPECT_EQ(Search(find, "ABC"), 0x25u);
    ExpectMarked(0x25, 2);
    EXPECT_EQ(find.text(ui::IDOK), "下一个");
    EXPECT_EQ(Dialog().Worker().CommandCode(), FIND_AT_HIT);
  });
  window_->Click(ID_FIND_DATA);
  ASSERT_TRUE(Dialog().Worker().WaitIdle(kWaitMs));
  EXPECT_EQ(Dialog().Worker().CommandCode(), CMD_IDLE);
  EXPECT_TRUE(BoxesWith(kNotFound).empty());  // closed at the hit: no end message
}

TEST_F(FindTest, TextsThatAreNotHexOrEmptyAreRefusedOnOk) {
  StartWindow();
  OpenImage(Bytes(64, 0));
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"AA AB", "输入的16进制数据格式错误！   "},
      {"12G4", "输入的16进制数据格式错误！   "},
      {"", "请输入要查找的数据！  "},
  };
  for (const Case& c : cases) {
    prompter_.clear();
    host_.Then([&](ui::WindowModel& find) {
      Type(find, IDC_FIND_TEXT, c.text);
      Press(find, ui::IDOK);
      EXPECT_EQ(find.text(ui::IDOK), "OK");
    });
    window_->Click(ID_FIND_DATA);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_EQ(Dialog().Worker().CommandCode(), CMD_IDLE);
  }
}

TEST_F(FindTest, AnEarlyFalseStartDoesNotHideTheHit) {
  StartWindow();
  OpenImage({0xAA, 0xAA, 0xAB, 0x00});
  host_.Then([&](ui::WindowModel& find) { EXPECT_EQ(Search(find, "AAAB"), 1u); });
  window_->Click(ID_FIND_DATA);
}

TEST_F(FindTest, CharacterModeSearchesForTheTextsBytes) {
  StartWindow();
  Bytes image(100, 0x20);
  image[70] = 'A';
  image[71] = 'B';
  OpenImage(image);
  host_.Then([&](ui::WindowModel& find) {
    EXPECT_EQ(Search(find, "AB", false), 70u);
    ExpectMarked(70, 2);
  });
  window_->Click(ID_FIND_DATA);
}

// OK again with the same pattern shows the next hit; another pattern starts
// over from the beginning; past the last hit the search says so and the
// view stays at that hit.
TEST_F(FindTest, NextHitThenANewSearchThenTheEnd) {
  StartWindow();
  Bytes image(4096, 0x00);
  for (const std::size_t at : {0x10u, 0x400u, 0xF00u}) {
    image[at] = 0x5A;
    image[at + 1] = 0xA5;
  }
  image[0x200] = 0xC3;
  image[0x201] = 0x3C;
  OpenImage(image);
  host_.Then([&](ui::WindowModel& find) {
    EXPECT_EQ(Search(find, "5AA5"), 0x10u);
    EXPECT_EQ(Search(find, "5AA5"), 0x400u);
    ExpectMarked(0x400, 2);
    EXPECT_EQ(Search(find, "c33c"), 0x200u);  // from the beginning again
    ExpectMarked(0x200, 2);
    Press(find, ui::IDOK);  // no further C3 3C
    ASSERT_TRUE(Dialog().Worker().WaitIdle(kWaitMs));
    EXPECT_EQ(FocusAddress(), 0x200u);
  });
  window_->Click(ID_FIND_DATA);
  const auto boxes = BoxesWith(kNotFound);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].style, ui::MB_OK | ui::MB_ICONINFORMATION);
}

// The hit spans the border of the first two windows of the scan and the
// end of a grid row: its cells are marked on into the next row.
TEST_F(FindTest, AHitAcrossTheWindowBorderIsFoundAndMarkedAcrossTheRow) {
  StartWindow();
  Bytes image(2 * kFindBufferBytes, 0x00);
  const std::uint64_t at = kFindWindowBytes - 2;  // column 15 of its row
  const Bytes pattern = {0xDE, 0xAD, 0xBE, 0xEF};
  std::copy(pattern.begin(), pattern.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  OpenImage(image);
  host_.Then([&](ui::WindowModel& find) {
    EXPECT_EQ(Search(find, "DEADBEEF"), at);
    ExpectMarked(at, 4);
  });
  window_->Click(ID_FIND_DATA);
}

TEST_F(FindTest, ANewDialogStartsANewSearch) {
  StartWindow();
  Bytes image(64, 0x00);
  image[8] = 0x77;
  OpenImage(image);
  for (int round = 0; round < 2; ++round) {
    host_.Then([&](ui::WindowModel& find) {
      EXPECT_EQ(find.text(ui::IDOK), "OK");
      EXPECT_EQ(Search(find, "77"), 8u);
    });
    window_->Click(ID_FIND_DATA);
    ASSERT_TRUE(Dialog().Worker().WaitIdle(kWaitMs));
  }
  EXPECT_TRUE(BoxesWith(kNotFound).empty());
}

}  // namespace
}  // namespace brevix::app
