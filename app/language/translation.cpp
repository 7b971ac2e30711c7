#include "app/language/translation.h"

#include <libintl.h>
#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

// Set by the build from the install layout; the GNU default otherwise.
#ifndef QARM_LOCALE_FROM_BIN
#define QARM_LOCALE_FROM_BIN "../share/locale"
#endif

// Bumped to make gettext forget the translations it has looked up, as the
// gettext manual tells a program that changes LANGUAGE at run time.
extern "C" int _nl_msg_cat_cntr;

namespace brevix::app {
namespace {

std::atomic<Language> g_language{Language::Original};
// LANGUAGE as the process found it, kept when English replaced it.
std::optional<std::string> g_startLanguage;
bool g_replaced = false;

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsCMessages() {
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  return current == nullptr || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0;
}

}  // namespace

const char* Tr(const char* original) {
  if (g_language.load(std::memory_order_relaxed) == Language::Original || original == nullptr ||
      original[0] == '\0') {
    return original;  // the empty text would give the catalog's header
  }
  return ::dgettext(kTextDomain, original);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

Language WindowLanguage() { return g_language.load(); }

bool SpeaksEnglish() { return WindowLanguage() == Language::English; }

void SelectLanguage(Language language) {
  if (language == Language::English) {
    if (!g_replaced) {
      const char* start = std::getenv("LANGUAGE");
      g_startLanguage = start != nullptr ? std::optional<std::string>(start) : std::nullopt;
      g_replaced = true;
    }
    ::setenv("LANGUAGE", "en", 1);
  } else if (g_replaced) {
    if (g_startLanguage) {
      ::setenv("LANGUAGE", g_startLanguage->c_str(), 1);
    } else {
      ::unsetenv("LANGUAGE");
    }
    g_replaced = false;
  }
  ++_nl_msg_cat_cntr;
  g_language = language;
}

void BindCatalog(const std::string& localeFolder) {
  if (g_language == Language::English && IsCMessages()) {
    if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) std::setlocale(LC_MESSAGES, "C.utf8");
  }
  if (!localeFolder.empty()) ::bindtextdomain(kTextDomain, localeFolder.c_str());
  // The window takes UTF-8 whatever the locale's character set.
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
  ++_nl_msg_cat_cntr;
}

std::string LocaleFolder(const std::string& programFolder) {
  if (programFolder.empty()) return "";
  const std::string folder = programFolder + QARM_LOCALE_FROM_BIN + "/";
  return IsFile(folder + "en/LC_MESSAGES/" + kTextDomain + ".mo") ? folder : "";
}

}  // namespace brevix::app
