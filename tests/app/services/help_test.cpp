// Finding and opening the user guide.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/services/help.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"

namespace brevix::app {
namespace {

using testing::AppTest;

struct HelpCase {
  const char* name;
  bool chm;
  bool guide;
  const char* found;  // nullptr: nothing to open
};

class HelpFileTest : public AppTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpFileTest, PrefersTheCompiledHelpThenTheGuide) {
  if (GetParam().chm) WriteFile(kHelpFileName, {'c'});
  if (GetParam().guide) WriteFile(kHelpGuideName, {'h'});
  const std::optional<std::string> found = FindHelpFile(Path(""));
  if (GetParam().found == nullptr) {
    EXPECT_FALSE(found);
    EXPECT_EQ(OpenHelpFile(Path("")), HelpOpen::FileMissing);
    EXPECT_TRUE(prompter_.prompts().empty());
    return;
  }
  EXPECT_EQ(found, Path(GetParam().found));
  EXPECT_EQ(OpenHelpFile(Path("")), HelpOpen::Opened);
  ASSERT_TRUE(prompter_.last());
  EXPECT_EQ(prompter_.last()->kind, ui::ScriptedPrompter::Kind::ShellOpen);
  EXPECT_EQ(prompter_.last()->path, Path(GetParam().found));
}

INSTANTIATE_TEST_SUITE_P(Files, HelpFileTest,
                         ::testing::Values(HelpCase{"neither", false, false, nullptr},
                                           HelpCase{"guide_only", false, true, kHelpGuideName},
                                           HelpCase{"compiled_only", true, false, kHelpFileName},
                                           HelpCase{"both", true, true, kHelpFileName}),
                         [](const auto& info) { return std::string(info.param.name); });

class HelpTest : public AppTest {};

TEST_F(HelpTest, FolderOfTheSameNameIsNoHelpFile) {
  ASSERT_EQ(::mkdir(Path(kHelpGuideName).c_str(), 0700), 0);
  EXPECT_EQ(OpenHelpFile(Path("")), HelpOpen::FileMissing);
}

TEST_F(HelpTest, ViewerThatCannotStartIsReported) {
  WriteFile(kHelpGuideName, {'h'});
  prompter_.setShellOpenResult(false);
  EXPECT_EQ(OpenHelpFile(Path("")), HelpOpen::ViewerFailed);
}

struct HelpMenuCase {
  const char* name;
  bool guide;
  bool viewerStarts;
  bool fileError;
};

class HelpMenuTest : public AppTest, public ::testing::WithParamInterface<HelpMenuCase> {};

TEST_P(HelpMenuTest, OpensTheGuideOrSaysFileError) {
  if (GetParam().guide) WriteFile(kHelpGuideName, {'h'});
  prompter_.setShellOpenResult(GetParam().viewerStarts);
  StartupProducts products = LoadDeviceLibrary();
  testing::WindowDriver window(products);
  ASSERT_TRUE(window.Create());
  ASSERT_TRUE(window.WaitIdle());
  prompter_.clear();
  window.Click(ID_NOTEBOOK);
  const auto boxes = Boxes();
  if (!GetParam().fileError) {
    EXPECT_TRUE(boxes.empty());
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  // A guide no viewer opens is named, for the user to open it.
  EXPECT_EQ(boxes[0].text, GetParam().guide ? "no program opens " + Path(kHelpGuideName) + "！   " : "File error！");
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].style, ui::MB_OK | ui::MB_ICONWARNING);
}

INSTANTIATE_TEST_SUITE_P(Cases, HelpMenuTest,
                         ::testing::Values(HelpMenuCase{"guide_opens", true, true, false},
                                           HelpMenuCase{"guide_missing", false, true, true},
                                           HelpMenuCase{"no_viewer", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::app
