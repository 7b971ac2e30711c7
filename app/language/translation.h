// The window's texts in the language chosen at start. Every text the
// window shows is written in the code as the original has it; Tr gives its
// form in that language: the text itself for the original, its entry in
// the gettext catalog (domain "qarm_brevix", po/en.po) for English. A text
// the catalog lacks stays as the original has it.
//
// A text is marked for the catalog where it is written: inside Tr(...) or
// Format(Tr(...), ...) at the place it is shown, or with N_(...) where it is
// defined and shown elsewhere. A text with printf conversions is its own
// pattern: the catalog's entry is the format string and its English form
// takes the same conversions, in the same order.
#pragma once

#include <string>

#include "app/language/language.h"

namespace brevix::app {

inline constexpr const char* kTextDomain = "qarm_brevix";

// Marks a text for the catalog; the text itself.
constexpr const char* N_(const char* text) { return text; }

// The text in the window's language.
const char* Tr(const char* original) __attribute__((format_arg(1)));

// printf into a string, for the patterns Tr gives.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The window's language for this process.
Language WindowLanguage();
// True when the window speaks English: the texts that add what the
// original leaves unsaid are shown only then.
bool SpeaksEnglish();

// The language for the whole run, chosen once at start, before any other
// thread runs: English sets LANGUAGE in the environment, where gettext
// reads it at every look-up (the original needs no catalog). Choosing the
// original again restores the LANGUAGE the process started with.
void SelectLanguage(Language language);

// Opens the catalogs in `localeFolder` (<folder>/en/LC_MESSAGES/
// qarm_brevix.mo); an empty folder keeps gettext's own. Called after the
// GUI toolkit has set the locale from the environment: for English the
// messages' locale must not be "C", where gettext translates nothing, so a
// "C" locale becomes "C.UTF-8" for messages alone.
void BindCatalog(const std::string& localeFolder);

// Where the catalogs of a program in `programFolder` (ending in "/") are:
// beside it as installed (<prefix>/share/locale) or as built; "" when that
// folder holds no catalog of ours.
std::string LocaleFolder(const std::string& programFolder);

}  // namespace brevix::app
