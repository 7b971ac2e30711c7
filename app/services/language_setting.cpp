// The language setting: its file, and its choice in the main window.
#include "app/services/language_setting.h"

#include "app/services/clock_setting.h"
#include "app/services/service_commands.h"
#include "app/window/resource_ids.h"
#include "platform/ini.h"

namespace brevix::app {
namespace {

constexpr const char* kSection = "Window";
constexpr const char* kLanguageKey = "Language";

int LanguageItem(Language language) {
  return language == Language::English ? ID_LANGUAGE_ENGLISH : ID_LANGUAGE_ORIGINAL;
}

}  // namespace

std::optional<Language> LoadLanguage(const std::string& path) {
  const std::optional<platform::IniFile> file = platform::IniFile::load(path);
  if (!file) return std::nullopt;
  const std::optional<std::string> value = file->value(kSection, kLanguageKey);
  return value ? LanguageFromCode(*value) : std::nullopt;
}

bool StoreLanguage(const std::string& path, Language language) {
  return platform::writeProfileString(kSection, kLanguageKey, LanguageCode(language), path);
}

Language StartLanguage(const std::string& path) { return LoadLanguage(path).value_or(LocaleLanguage()); }

void CheckLanguageItem(ui::WindowModel& model, Language language) {
  ui::BatchUpdate batch(model);
  for (const Language each : {Language::Original, Language::English}) {
    model.checkMenuItem(LanguageItem(each), each == language);
  }
}

// The menu shows the language of this run until the user picks one; the
// pick is checked at once and spoken from the next start.
void ServiceCommands::ShowLanguage() { CheckLanguageItem(m_model, WindowLanguage()); }

void ServiceCommands::OnLanguage(int id) {
  const Language language = id == ID_LANGUAGE_ENGLISH ? Language::English : Language::Original;
  const std::optional<ui::MenuItem> item = m_model.menuItem(LanguageItem(language));
  if (!item) return;
  CheckLanguageItem(m_model, language);
  if (StoreLanguage(m_workDir + kProgrammerSettingsFileName, language)) {
    m_host.ShowStatus(Format(Tr(kLanguageChosen), item->text.c_str()), false, false);
  } else {
    m_host.ShowStatus(Tr(kLanguageNotStored), true, false);
  }
}

}  // namespace brevix::app
