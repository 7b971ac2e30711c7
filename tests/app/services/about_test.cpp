// The About box: its settings, its controls and its links, headless.
#include <gtest/gtest.h>

#include "brevix_version.h"

#include "app/services/about.h"
#include "app/services/about_settings.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/window_host.h"

namespace brevix::app {
namespace {

using testing::AppTest;

TEST(AboutSettingsTest, FileReplacesTheDefaultsItNames) {
  const platform::IniFile file = platform::IniFile::parse(
      "[About]\nMaker=Brevix Works\nWeb=https://brevix.example.org/\n");
  const AboutSettings settings = ApplyAboutSettings(DefaultAboutSettings(), file);
  EXPECT_EQ(settings.maker, "Brevix Works");
  EXPECT_EQ(settings.webAddress, "https://brevix.example.org/");
  EXPECT_EQ(settings.notice, DefaultAboutSettings().notice);
  EXPECT_EQ(settings.email, DefaultAboutSettings().email);
}

TEST(AboutSettingsTest, MissingFileGivesTheDefaults) {
  const AboutSettings settings = LoadAboutSettings("/nonexistent/about.ini");
  EXPECT_EQ(settings.maker, DefaultAboutSettings().maker);
  EXPECT_TRUE(IsWebAddress(settings.webAddress));
  EXPECT_TRUE(IsEmailAddress(settings.email));
}

struct LinkCase {
  const char* name;
  const char* key;
  const char* value;
};

class AboutLinkSettingTest : public ::testing::TestWithParam<LinkCase> {};

// The shell opens whatever a link names: only plain web and mail addresses pass.
TEST_P(AboutLinkSettingTest, UnsafeLinkKeepsTheDefault) {
  const std::string text = std::string("[About]\n") + GetParam().key + "=" + GetParam().value + "\n";
  const AboutSettings settings = ApplyAboutSettings(DefaultAboutSettings(), platform::IniFile::parse(text));
  EXPECT_EQ(settings.webAddress, DefaultAboutSettings().webAddress);
  EXPECT_EQ(settings.email, DefaultAboutSettings().email);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AboutLinkSettingTest,
    ::testing::Values(LinkCase{"local_file", "Web", "file:///etc/passwd"}, LinkCase{"script", "Web", "javascript:x"},
                      LinkCase{"option", "Web", "--help"}, LinkCase{"blank_in_url", "Web", "https://a b"},
                      LinkCase{"bare_scheme", "Web", "https://"}, LinkCase{"no_at", "Email", "support"},
                      LinkCase{"two_ats", "Email", "a@b@c"}, LinkCase{"option_mail", "Email", "-x@y"},
                      LinkCase{"mail_with_query", "Email", "a@b?attach=/etc/passwd"}),
    [](const auto& info) { return std::string(info.param.name); });

class AboutBoxTest : public AppTest {
 protected:
  AboutSettings Settings() const {
    return AboutSettings{"Brevix Works", "Copyright notice", "https://brevix.example.org", "help@brevix.example.org"};
  }
  void Post(CAboutDlg& box, int id) {
    platform::postMessage(box.Handle(), ui::UI_COMMAND, static_cast<platform::WPARAM>(id), ui::COMMAND_FROM_CONTROL);
  }
};

TEST_F(AboutBoxTest, ShowsTheMakerNoticeLogoAndBothLinks) {
  CAboutDlg box(Settings());
  box.Create();
  ui::WindowModel& model = box.Model();
  EXPECT_EQ(model.window().caption, "Brevix Works");
  EXPECT_EQ(model.window().font.face, "宋体");
  EXPECT_EQ(model.window().font.pointSize, 10);
  EXPECT_EQ(model.text(IDC_ABOUT_NOTICE), "Copyright notice");
  EXPECT_EQ(model.control(IDC_ABOUT_LOGO)->look.picture, IDB_LOGO);
  const auto web = model.control(IDC_ABOUT_WEB);
  EXPECT_EQ(web->kind, ui::ControlKind::Hyperlink);
  EXPECT_EQ(web->text, "https://brevix.example.org");
  EXPECT_EQ(web->linkTarget, "https://brevix.example.org");
  const auto mail = model.control(IDC_ABOUT_MAIL);
  EXPECT_EQ(mail->kind, ui::ControlKind::Hyperlink);
  EXPECT_EQ(mail->text, "Contact Us");
  EXPECT_EQ(mail->linkTarget, "mailto:help@brevix.example.org");
  EXPECT_EQ(model.text(ui::IDOK), "OK");
  EXPECT_TRUE(model.control(ui::IDOK)->defaultButton);
}

// The program's version, as the build names it (the project's version).
TEST_F(AboutBoxTest, ShowsTheProgramsVersion) {
  CAboutDlg box(Settings());
  box.Create();
  const std::string shown = box.Model().text(IDC_ABOUT_VERSION);
  EXPECT_EQ(shown, std::string("version ") + kVersion);
  EXPECT_EQ(shown, AboutVersionText());
}

TEST_F(AboutBoxTest, LinksOpenThroughTheShellAndOkEndsTheBox) {
  CAboutDlg box(Settings());
  box.Create();
  Post(box, IDC_ABOUT_WEB);
  Post(box, IDC_ABOUT_MAIL);
  Post(box, ui::IDOK);
  EXPECT_EQ(box.DoModal(), ui::IDOK);
  const auto prompts = prompter_.prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].kind, ui::ScriptedPrompter::Kind::ShellOpen);
  EXPECT_EQ(prompts[0].path, "https://brevix.example.org");
  EXPECT_EQ(prompts[1].path, "mailto:help@brevix.example.org");
  EXPECT_FALSE(box.Model().window().visible);
}

TEST_F(AboutBoxTest, LinkThatCannotOpenSaysSoAndTheBoxStays) {
  CAboutDlg box(Settings());
  box.Create();
  prompter_.setShellOpenResult(false);
  Post(box, IDC_ABOUT_WEB);
  Post(box, ui::IDOK);
  EXPECT_EQ(box.DoModal(), ui::IDOK);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_NE(boxes[0].text.find("https://brevix.example.org"), std::string::npos);
}

TEST_F(AboutBoxTest, CloseBoxEndsItBeforeLaterInput) {
  CAboutDlg box(Settings());
  box.Create();
  platform::postMessage(box.Handle(), ui::UI_CLOSE, 0, 0);
  Post(box, ui::IDOK);
  EXPECT_EQ(box.DoModal(), ui::IDCANCEL);
}

// Records what each modal run shows, then lets the headless host run it.
class RecordingHost final : public ui::WindowHost {
 public:
  bool showWindow(ui::WindowModel& model) override { return headless_.showWindow(model); }
  void closeWindow(ui::WindowModel& model) override { headless_.closeWindow(model); }
  int runModal(ui::WindowModel& model) override {
    captions.push_back(model.window().caption);
    notices.push_back(model.text(IDC_ABOUT_NOTICE));
    return headless_.runModal(model);
  }
  void endModal(ui::WindowModel& model, int code) override { headless_.endModal(model, code); }

  std::vector<std::string> captions;
  std::vector<std::string> notices;

 private:
  ui::HeadlessHost headless_;
};

class AboutMenuTest : public AppTest {
 protected:
  void TearDown() override {
    ui::setWindowHost(nullptr);
    AppTest::TearDown();
  }
};

TEST_F(AboutMenuTest, MenuItemAndSystemMenuItemShowTheBoxWithTheSettingsFile) {
  WriteFile(kAboutSettingsFileName, {'[', 'A', 'b', 'o', 'u', 't', ']', '\n', 'M', 'a', 'k', 'e', 'r', '=', 'Z', '\n'});
  StartupProducts products = LoadDeviceLibrary();
  testing::WindowDriver window(products);
  ASSERT_TRUE(window.Create());
  ASSERT_TRUE(window.WaitIdle());
  RecordingHost host;
  ui::setWindowHost(&host);  // the main window is not shown: only the box runs
  window.Click(ID_ABOUT);
  platform::postMessage(window.Dialog().Handle(), ui::UI_SYS_COMMAND, IDM_ABOUTBOX, 0);
  window.Pump();
  EXPECT_EQ(host.captions, (std::vector<std::string>{"Z", "Z"}));
  EXPECT_EQ(host.notices, (std::vector<std::string>(2, DefaultAboutSettings().notice)));
}

}  // namespace
}  // namespace brevix::app
