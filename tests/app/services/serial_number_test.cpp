// The product serial number read back from the open product data file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup/product_data.h"
#include "app/window/resource_ids.h"
#include "app/services/serial_number.h"
#include "tests/app/app_test_support.h"
#include "tests/app/chip/chip_test_support.h"

namespace brevix::app {
namespace {

using testing::AppTest;

std::vector<std::uint8_t> Body(const std::string& text) { return {text.begin(), text.end()}; }

struct SerialFileCase {
  const char* name;
  std::string body;
  SerialLookup lookup;
  std::string serial;
};

class SerialFileTest : public AppTest, public ::testing::WithParamInterface<SerialFileCase> {};

TEST_P(SerialFileTest, ReadsTheTextBetweenTheMarkersOfTheBody) {
  WriteFile(kProductDataFileName, BuildProductData(Body(GetParam().body)));
  platform::File file = platform::File::open(kProductDataFileName, platform::FileAccess::read,
                                             platform::FileShare::read, platform::FileCreation::openExisting);
  ASSERT_TRUE(file.isOpen());
  // Start-up leaves the file positioned at its end.
  file.seek(0, platform::SeekFrom::end);
  const SerialNumberResult result = ReadSerialNumber(file, BuildInverseTable(SubstitutionTable()));
  EXPECT_EQ(result.lookup, GetParam().lookup);
  EXPECT_EQ(result.serial, GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SerialFileTest,
    ::testing::Values(SerialFileCase{"serial", "QARM*QB-0042*data", SerialLookup::Found, "QB-0042"},
                      SerialFileCase{"serial_past_the_key_stream", std::string(300, 'x') + "*LONG-1*",
                                     SerialLookup::Found, "LONG-1"},
                      SerialFileCase{"no_markers", "no serial here", SerialLookup::NoMarkers, ""},
                      SerialFileCase{"opening_marker_only", "*QB-0042", SerialLookup::NoMarkers, ""},
                      SerialFileCase{"empty_body", "", SerialLookup::NoMarkers, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class SerialNumberTest : public AppTest {};

TEST_F(SerialNumberTest, FileThatIsNotOpenIsUnreadable) {
  platform::File closed;
  EXPECT_EQ(ReadSerialNumber(closed, BuildInverseTable(SubstitutionTable())).lookup, SerialLookup::Unreadable);
}

// The menu item "Product serial No.(&F)" on a window over the simulated programmer.
class SerialNumberBoxTest : public AppTest {
 protected:
  void Start(const std::vector<std::uint8_t>& body) {
    WriteFile(kProductDataFileName, BuildProductData(body));
    products_ = LoadDeviceLibrary();
    products_.productData = platform::File::open(kProductDataFileName, platform::FileAccess::read,
                                                 platform::FileShare::read, platform::FileCreation::openExisting);
    products_.inverseSubstitution = BuildInverseTable(SubstitutionTable());
    window_ = std::make_unique<testing::WindowDriver>(products_);
    ASSERT_TRUE(window_->Create());
    ASSERT_TRUE(window_->WaitIdle());
    prompter_.clear();
  }
  void TearDown() override {
    window_.reset();
    AppTest::TearDown();
  }
  std::string Status() { return window_->Model().text(IDC_STATUS); }

  StartupProducts products_;
  std::unique_ptr<testing::WindowDriver> window_;
};

struct SerialBoxCase {
  const char* name;
  bool plugged;
  bool chip;
  std::string body;
  const char* status;
  std::string text;
  const char* caption;
  unsigned icon;
};

class SerialNumberBoxCases : public SerialNumberBoxTest, public ::testing::WithParamInterface<SerialBoxCase> {};

TEST_P(SerialNumberBoxCases, DetectsThenShowsWhatTheFileHolds) {
  const SerialBoxCase& c = GetParam();
  Plug(c.plugged);
  if (c.chip) InsertChip(2097152);
  Start(Body(c.body));
  window_->Click(ID_SERIAL_NUMBER);
  EXPECT_EQ(Status(), c.status);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.text);
  EXPECT_EQ(boxes[0].caption, c.caption);
  EXPECT_EQ(boxes[0].style, ui::MB_OK | c.icon);
  EXPECT_EQ(boxes[0].owner, window_->Dialog().Handle());
}

INSTANTIATE_TEST_SUITE_P(
    Programmers, SerialNumberBoxCases,
    ::testing::Values(
        SerialBoxCase{"chip_ready", true, true, "QARM*QB-0042*", "get serial number success...",
                      "Product serial number:        \r\nQB-0042", "Product info", ui::MB_ICONINFORMATION},
        // Any answer of the programmer suffices: no chip is needed.
        SerialBoxCase{"programmer_without_chip", true, false, "*QB-0042*", "get serial number success...",
                      "Product serial number:        \r\nQB-0042", "Product info", ui::MB_ICONINFORMATION},
        SerialBoxCase{"no_programmer", false, false, "*QB-0042*", "device not connected...",
                      "device not connected！   ", "Warning", ui::MB_ICONWARNING},
        SerialBoxCase{"no_markers", true, false, "QB-0042", "serial number not found...",
                      "Product serial number not found！   ", "Product info", ui::MB_ICONWARNING}),
    [](const auto& info) { return std::string(info.param.name); });

// The request comes while a burn is held part-way.
TEST_F(SerialNumberBoxTest, RequestDuringATransferIsIgnored) {
  Plug(true);
  WriteFile("chip.bin", testing::Erased(2097152));
  Start(Body("*QB-0042*"));
  WriteFile("a.bin", testing::Pattern(30000));
  ASSERT_EQ(window_->Dialog().OpenImage(Path("a.bin"), true), 1);
  prompter_.clear();
  testing::WorkerHold hold;
  testing::TextTrigger partWay(window_->Model(), IDC_PROGRESS, "burned27%", [&hold] { hold.Wait(); });
  window_->Click(IDC_BURN);
  ASSERT_TRUE(hold.WaitHeld());
  const std::string before = Status();
  window_->Click(ID_SERIAL_NUMBER);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Status(), before);  // no detection ran beside the transfer
  hold.Release();
  ASSERT_TRUE(window_->WaitIdle());
  EXPECT_EQ(Status(), "burn success...");
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace brevix::app
