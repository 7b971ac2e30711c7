// `qarm_brevix FILE`: the file is taken from the folder the program was
// started in and opened once the window is set up, with the refusals of a
// file opened by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup/command_line.h"
#include "app/startup/startup.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::WindowDriver;

struct ArgumentCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  const char* startFolder;
  std::optional<std::string> file;
};

class FileArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(FileArgumentTest, IsTakenFromTheStartFolder) {
  const ArgumentCase& c = GetParam();
  std::vector<char*> argv{const_cast<char*>("qarm_brevix")};
  for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  EXPECT_EQ(FileToOpen(static_cast<int>(argv.size()) - 1, argv.data(), c.startFolder), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, FileArgumentTest,
    ::testing::Values(ArgumentCase{"none", {}, "/home/u", std::nullopt},
                      ArgumentCase{"empty", {""}, "/home/u", std::nullopt},
                      ArgumentCase{"relative", {"bios.bin"}, "/home/u", "/home/u/bios.bin"},
                      ArgumentCase{"relative_below", {"img/a b.rom"}, "/home/u/", "/home/u/img/a b.rom"},
                      ArgumentCase{"absolute", {"/srv/x.bin"}, "/home/u", "/srv/x.bin"},
                      ArgumentCase{"first_of_two", {"a.bin", "b.bin"}, "/w", "/w/a.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenAtStartTest : public AppTest {
 protected:
  // Runs the start-up with `file` to open; what the window showed.
  struct Seen {
    std::string fileName;
    std::string status;
    bool imageOpen = false;
  };
  Seen Start(const std::string& file) {
    WriteProductData();
    InsertChip(131072);
    Seen seen;
    StartupOptions options;
    options.openAtStart = file;
    options.runWindow = [&](CProgrammerDlg& dialog) {
      WindowDriver driver(dialog);
      ASSERT_TRUE(driver.Create());
      ASSERT_TRUE(driver.WaitIdle());
      // An open image makes Save as choosable.
      seen = {dialog.Model().text(IDC_FILE_NAME), dialog.Model().text(IDC_STATUS),
              dialog.Model().isMenuItemChoosable(ID_SAVE_AS)};
      driver.Close();
    };
    CProgrammerApp app(options);
    EXPECT_EQ(app.InitInstance(), StartupOutcome::WindowRan);
    return seen;
  }
};

TEST_F(OpenAtStartTest, OpensTheFileAfterTheFirstDetection) {
  WriteFile("bios.bin", std::vector<std::uint8_t>(4096, 0x5A));
  const Seen seen = Start(Path("bios.bin"));
  EXPECT_TRUE(seen.imageOpen);
  EXPECT_EQ(seen.fileName, "bios.bin");
  EXPECT_TRUE(Boxes().empty());
}

struct RefusedCase {
  const char* name;
  const char* file;  // in the work folder
  const char* box;
};

class OpenAtStartRefusalTest : public OpenAtStartTest, public ::testing::WithParamInterface<RefusedCase> {};

// A work file or a missing file is refused as it would be by hand, and the
// window runs on without an image.
TEST_P(OpenAtStartRefusalTest, RefusesWhatAnOpenByHandRefuses) {
  const RefusedCase& c = GetParam();
  if (std::string(c.file) == "z_orn1.dll") WriteFile(c.file, {1, 2, 3});
  const Seen seen = Start(Path(c.file));
  EXPECT_FALSE(seen.imageOpen);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.box);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenAtStartRefusalTest,
                         ::testing::Values(RefusedCase{"work_file", "z_orn1.dll", "system file！    "},
                                           RefusedCase{"missing", "gone.bin", "open failed！"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::app
