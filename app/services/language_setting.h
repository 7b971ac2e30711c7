// The window's language as the user chose it in Set -> Language, kept in
// the settings file beside the SPI clock:
//
//   [Window]
//   Language=en        (or zh, the original's)
//
// A start takes the stored choice, else the locale's language
// (LocaleLanguage). The choice applies from the next start: the texts on
// screen and in open dialogs were worded when they were shown, and the
// language is fixed for the run before any thread looks a text up.
#pragma once

#include <optional>
#include <string>

#include "app/language/language.h"
#include "app/language/translation.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

// Status line texts after a choice: stored, or not.
inline constexpr const char* kLanguageChosen = N_("language set to %s, from the next start of the program...");
inline constexpr const char* kLanguageNotStored = N_("language setting not saved...");

// The stored choice; nothing without a valid one.
std::optional<Language> LoadLanguage(const std::string& path);
// Stores `language`, keeping the file's other settings. False when it
// could not be written.
bool StoreLanguage(const std::string& path, Language language);

// The language a start takes with the settings file at `path`.
Language StartLanguage(const std::string& path);

// Checks the menu item of `language` alone.
void CheckLanguageItem(ui::WindowModel& model, Language language);

}  // namespace brevix::app
