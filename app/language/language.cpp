#include "app/language/language.h"

#include <cstdlib>
#include <string>

namespace brevix::app {
namespace {

// "zh_CN.UTF-8@x" -> "zh"
std::string_view LanguagePart(std::string_view name) {
  return name.substr(0, name.find_first_of("_.@"));
}

bool IsCLocale(std::string_view name) {
  const std::string_view language = LanguagePart(name);
  return language == "C" || language == "POSIX";
}

std::optional<Language> NamedLanguage(std::string_view name) {
  const std::string_view language = LanguagePart(name);
  if (language == "zh") return Language::Original;
  if (language == "en") return Language::English;
  return std::nullopt;
}

std::string_view Variable(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

const char* LanguageCode(Language language) { return language == Language::English ? "en" : "zh"; }

std::optional<Language> LanguageFromCode(std::string_view code) {
  if (code == "en") return Language::English;
  if (code == "zh") return Language::Original;
  return std::nullopt;
}

Language LocaleLanguage(const EnvironmentLookup& lookup) {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = Variable(lookup, name);
    if (!locale.empty()) break;
  }
  if (locale.empty() || IsCLocale(locale)) return Language::Original;
  std::string_view list = Variable(lookup, "LANGUAGE");
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    if (const std::optional<Language> named = NamedLanguage(list.substr(0, colon))) return *named;
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return NamedLanguage(locale).value_or(Language::English);
}

Language LocaleLanguage() {
  return LocaleLanguage([](const char* name) { return std::getenv(name); });
}

}  // namespace brevix::app
