// The languages the window speaks: the original's own texts, or English
// from the catalog po/en.po. Which one a user gets, when no choice is
// stored, follows the locale as gettext reads the environment.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace brevix::app {

enum class Language { Original, English };

// How a choice is stored: "zh" (the original's language) or "en".
const char* LanguageCode(Language language);
std::optional<Language> LanguageFromCode(std::string_view code);

// Looks a variable of the environment up; null when it is unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The language of the locale, read from the variables as gettext reads
// them: the locale is the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty. "C" and "POSIX" (also with a codeset, "C.UTF-8") get the
// original, whatever LANGUAGE says, as gettext ignores LANGUAGE there.
// Otherwise the first entry of LANGUAGE's list that names Chinese or
// English decides, else the locale's own language: Chinese gets the
// original, every other language English. The names are read as they are
// set: a locale that is not installed still counts.
Language LocaleLanguage(const EnvironmentLookup& lookup);
Language LocaleLanguage();

}  // namespace brevix::app
