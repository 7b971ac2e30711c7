// The notify-sound preference: restored at start from zorn2.dll, stored at
// every toggle, and switching every button, finish and erase sound.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "app/window/dialog_template.h"
#include "app/services/prefs.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::WindowDriver;

class PreferenceTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    InsertChip(2097152);
  }
  void TearDown() override {
    window_.reset();
    AppTest::TearDown();
  }
  // A start of the program: the last window's shutdown released its products.
  void Start() {
    window_.reset();
    products_ = LoadDeviceLibrary();
    window_ = std::make_unique<WindowDriver>(products_);
    ASSERT_TRUE(window_->Create());
    ASSERT_TRUE(window_->WaitIdle());
  }
  ui::WindowModel& Model() { return window_->Model(); }
  bool Checked() { return Model().isMenuItemChecked(ID_NOTIFY_SOUND); }
  std::vector<std::uint8_t> Stored() const {
    std::ifstream in(Path(kPreferenceFileName), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Every button's sounds as the view would play them.
  void ExpectButtonSounds(bool on) {
    const std::string sound = on ? "sound/mouthsound.wav" : "";
    for (int id : SoundingButtons()) {
      const auto c = Model().control(id);
      EXPECT_EQ(c->clickSound, sound) << id;
      EXPECT_EQ(c->hoverSound, sound) << id;
    }
    EXPECT_EQ(Model().control(IDC_EDIT_MODE)->clickSound, sound);
    EXPECT_EQ(Model().control(IDC_EDIT_MODE)->hoverSound, "");
  }
  std::size_t Sounds() const {
    std::size_t n = 0;
    for (const auto& p : prompter_.prompts()) n += p.kind == ui::ScriptedPrompter::Kind::Sound;
    return n;
  }

  StartupProducts products_;
  std::unique_ptr<WindowDriver> window_;
};

struct StartCase {
  const char* name;
  std::optional<std::uint8_t> stored;  // nothing: no file
  bool on;
  std::vector<std::uint8_t> after;
};

class PreferenceStartTest : public PreferenceTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PreferenceStartTest, RestoresTheStateAndRewritesAnythingButOne) {
  if (GetParam().stored) WriteFile(kPreferenceFileName, {*GetParam().stored, 0x55});
  Start();
  EXPECT_EQ(Checked(), GetParam().on);
  ExpectButtonSounds(GetParam().on);
  EXPECT_EQ(Stored(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PreferenceStartTest,
    ::testing::Values(StartCase{"no_file", std::nullopt, false, {0}},
                      StartCase{"one_is_on", std::uint8_t{1}, true, {1, 0x55}},
                      StartCase{"two_is_off", std::uint8_t{2}, false, {0, 0x55}},
                      StartCase{"zero_is_off", std::uint8_t{0}, false, {0, 0x55}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferenceTest, EmptyFileIsOff) {
  WriteFile(kPreferenceFileName, {});
  Start();
  EXPECT_FALSE(Checked());
  EXPECT_EQ(Stored(), (std::vector<std::uint8_t>{0}));
}

TEST_F(PreferenceTest, CheckingStoresOneAndSurvivesARestart) {
  Start();
  ASSERT_FALSE(Checked());
  window_->Click(ID_NOTIFY_SOUND);
  EXPECT_TRUE(Checked());
  ExpectButtonSounds(true);
  EXPECT_EQ(Stored(), (std::vector<std::uint8_t>{1}));

  Start();
  EXPECT_TRUE(Checked());
  ExpectButtonSounds(true);

  window_->Click(ID_NOTIFY_SOUND);
  EXPECT_FALSE(Checked());
  ExpectButtonSounds(false);
  EXPECT_EQ(Stored(), (std::vector<std::uint8_t>{0}));
}

TEST_F(PreferenceTest, UncheckedPlaysNoSoundAtAll) {
  Start();
  ASSERT_FALSE(Checked());
  prompter_.clear();
  window_->Dialog().PlayNotifySound("sound/finishsound.wav");
  window_->Dialog().PlayNotifySound("sound/del.wav");
  ExpectButtonSounds(false);
  EXPECT_EQ(Sounds(), 0u);

  window_->Click(ID_NOTIFY_SOUND);
  window_->Dialog().PlayNotifySound("sound/finishsound.wav");
  EXPECT_EQ(Sounds(), 1u);
}

TEST_F(PreferenceTest, GrayedItemIsNotToggled) {
  WriteFile(kPreferenceFileName, {1});
  Start();
  Model().enableMenuItem(ID_NOTIFY_SOUND, false);
  window_->Click(ID_NOTIFY_SOUND);
  Model().enableMenuItem(ID_NOTIFY_SOUND, true);
  EXPECT_TRUE(Checked());
  ExpectButtonSounds(true);
  EXPECT_EQ(Stored(), (std::vector<std::uint8_t>{1}));
}

TEST_F(PreferenceTest, UnopenableFileTurnsTheSoundsOffAndSaysTheyWereNotSaved) {
  ASSERT_EQ(::mkdir(Path(kPreferenceFileName).c_str(), 0700), 0);
  Start();
  EXPECT_FALSE(Checked());
  ExpectButtonSounds(false);
  window_->Click(ID_NOTIFY_SOUND);
  EXPECT_TRUE(Checked());  // on for this run all the same
  ExpectButtonSounds(true);
  EXPECT_EQ(Model().text(IDC_STATUS), kPreferenceNotStored);
}

}  // namespace
}  // namespace brevix::app
