// Which language a start takes: the stored choice, else the locale as
// gettext reads the environment; and the look-up of the window's texts in
// the catalog the build made.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/language/language.h"
#include "app/language/translation.h"
#include "app/services/clock_setting.h"
#include "app/services/language_setting.h"
#include "app/window/chip_texts.h"
#include "tests/app/language/english_scope.h"

namespace brevix::app {
namespace {

struct LocaleCase {
  const char* label;
  std::map<std::string, std::string> environment;
  Language expected;
};

// One row a user's setting: the variables gettext reads, in its order.
TEST(LocaleLanguageTest, FollowsTheVariablesAsGettextReadsThem) {
  const Language zh = Language::Original;
  const Language en = Language::English;
  const LocaleCase cases[] = {
      {"nothing set", {}, zh},
      {"C", {{"LANG", "C"}}, zh},
      {"POSIX", {{"LANG", "POSIX"}}, zh},
      {"C with a codeset", {{"LANG", "C.UTF-8"}}, zh},
      {"Chinese", {{"LANG", "zh_CN.UTF-8"}}, zh},
      {"Chinese of Taiwan", {{"LANG", "zh_TW.Big5"}}, zh},
      {"plain zh", {{"LANG", "zh"}}, zh},
      {"English", {{"LANG", "en_US.UTF-8"}}, en},
      {"British, with a modifier", {{"LANG", "en_GB.UTF-8@euro"}}, en},
      {"German", {{"LANG", "de_DE.UTF-8"}}, en},
      {"Japanese", {{"LANG", "ja_JP.UTF-8"}}, en},
      {"LC_MESSAGES over LANG", {{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, en},
      {"LC_ALL over both", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, zh},
      {"an empty LC_ALL counts as unset", {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, en},
      {"LC_ALL=C over an English LANG", {{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, zh},
      {"LANGUAGE over the locale", {{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en"}}, en},
      {"LANGUAGE's first known entry", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:zh_CN:en"}}, zh},
      {"LANGUAGE without a known entry: the locale", {{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "de:fr"}}, zh},
      {"LANGUAGE ignored in the C locale", {{"LANG", "C"}, {"LANGUAGE", "en"}}, zh},
      {"LANGUAGE with empty entries", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "::zh"}}, zh},
      {"an empty LANGUAGE counts as unset", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", ""}}, en},
  };
  for (const LocaleCase& c : cases) {
    const auto lookup = [&c](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found != c.environment.end() ? found->second.c_str() : nullptr;
    };
    EXPECT_EQ(LocaleLanguage(lookup), c.expected) << c.label;
  }
}

class LanguageSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("brevix-language-" + std::to_string(::getpid()) + ".ini"))
                .string();
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string Slurp() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string path_;
};

// The choice is kept beside the SPI clock: each keeps the other.
TEST_F(LanguageSettingTest, TheChoiceIsKeptBesideTheClockAndReadBack) {
  EXPECT_EQ(LoadLanguage(path_), std::nullopt);
  ASSERT_TRUE(StoreSpiClock(path_, 15000));
  ASSERT_TRUE(StoreLanguage(path_, Language::English));
  EXPECT_EQ(Slurp(), "[Programmer]\nSpiClockKHz=15000\n\n[Window]\nLanguage=en\n");
  EXPECT_EQ(LoadLanguage(path_), Language::English);
  EXPECT_EQ(StartLanguage(path_), Language::English);
  ASSERT_TRUE(StoreSpiClock(path_, 60000));
  ASSERT_TRUE(StoreLanguage(path_, Language::Original));
  EXPECT_EQ(LoadLanguage(path_), Language::Original);
  EXPECT_EQ(LoadSpiClock(path_), 60000u);
  EXPECT_FALSE(StoreLanguage("/nonexistent-folder/programmer.ini", Language::English));
}

// A value that names no language of the window is no choice: the locale decides.
TEST_F(LanguageSettingTest, AnUnknownValueLeavesTheLocaleToDecide) {
  for (const char* value : {"fr", "EN", "", "english"}) {
    std::ofstream(path_, std::ios::trunc) << "[Window]\nLanguage=" << value << "\n";
    EXPECT_EQ(LoadLanguage(path_), std::nullopt) << value;
    EXPECT_EQ(StartLanguage(path_), LocaleLanguage()) << value;
  }
}

TEST(CatalogTest, EnglishComesFromTheCatalogTheOriginalIsItsOwnText) {
  EXPECT_EQ(WindowLanguage(), Language::Original);
  EXPECT_STREQ(Tr(chip_texts::kNoDeviceStatus), "device not connected...");
  {
    testing::EnglishScope english;
    EXPECT_TRUE(SpeaksEnglish());
    EXPECT_STREQ(Tr(chip_texts::kNoDeviceStatus), "No programmer connected.");
    EXPECT_STREQ(Tr("当前数据尚未保存，是否保存？"), "The data has not been saved. Save it now?");
    // A pattern keeps its conversions.
    EXPECT_EQ(Format(Tr(chip_texts::kDetectFoundQuiet), "2 MiB"), "Programmer connected, 2 MiB chip found.");
    EXPECT_EQ(Format(Tr(chip_texts::kBurnProgress), 42), "burning 42%");
    // A text the catalog lacks, and the empty text, stay as they are.
    EXPECT_STREQ(Tr("no such text in the catalog"), "no such text in the catalog");
    EXPECT_STREQ(Tr(""), "");
  }
  EXPECT_EQ(WindowLanguage(), Language::Original);
  EXPECT_STREQ(Tr(chip_texts::kNoDeviceStatus), "device not connected...");
  EXPECT_EQ(Format(Tr(chip_texts::kDetectFoundQuiet), "2MB"), "device connected，find2MBchip");
}

// The original's language needs no catalog, and choosing it gives the
// process back the LANGUAGE it started with.
TEST(CatalogTest, TheOriginalGivesBackTheProcesssLanguageVariable) {
  ::setenv("LANGUAGE", "fr:de", 1);
  SelectLanguage(Language::English);
  EXPECT_STREQ(std::getenv("LANGUAGE"), "en");
  SelectLanguage(Language::Original);
  EXPECT_STREQ(std::getenv("LANGUAGE"), "fr:de");
  ::unsetenv("LANGUAGE");
  SelectLanguage(Language::English);
  SelectLanguage(Language::Original);
  EXPECT_EQ(std::getenv("LANGUAGE"), nullptr);
}

// Built and installed alike: the catalog beside the program, or nothing.
TEST(CatalogTest, TheFolderOfTheCatalogsIsFoundBesideTheProgram) {
  const std::filesystem::path locale = BREVIX_LOCALE_DIR;
  const std::string bin = (locale.parent_path().parent_path() / "bin").string() + "/";
  EXPECT_EQ(std::filesystem::weakly_canonical(LocaleFolder(bin)), std::filesystem::weakly_canonical(locale));
  EXPECT_EQ(LocaleFolder("/nonexistent-folder/bin/"), "");
  EXPECT_EQ(LocaleFolder(""), "");
}

}  // namespace
}  // namespace brevix::app
