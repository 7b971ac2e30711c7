#include "app/services/about_settings.h"

#include <algorithm>
#include <optional>

namespace brevix::app {
namespace {

constexpr const char* kSection = "About";

bool IsPrintable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F;
  });
}

bool HasBlank(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

void Take(const platform::IniFile& file, const char* key, std::string& field, bool (*valid)(const std::string&)) {
  const std::optional<std::string> value = file.value(kSection, key);
  if (value && !value->empty() && valid(*value)) field = *value;
}

}  // namespace

AboutSettings DefaultAboutSettings() {
  return AboutSettings{
      "QARM_Brevix",
      "Copyright (C) QARM_Brevix. All rights reserved.",
      "https://www.example.com/qarm-brevix",
      "support@example.com",
  };
}

bool IsWebAddress(const std::string& text) {
  const std::size_t scheme = StartsWith(text, "https://") ? 8 : StartsWith(text, "http://") ? 7 : 0;
  return scheme != 0 && text.size() > scheme && IsPrintable(text) && !HasBlank(text);
}

bool IsEmailAddress(const std::string& text) {
  const std::size_t at = text.find('@');
  return at != std::string::npos && at > 0 && at + 1 < text.size() && text.find('@', at + 1) == std::string::npos &&
         text.front() != '-' && IsPrintable(text) && !HasBlank(text) && text.find_first_of("?&:/") == std::string::npos;
}

std::string MailLink(const std::string& email) { return "mailto:" + email; }

AboutSettings ApplyAboutSettings(AboutSettings settings, const platform::IniFile& file) {
  Take(file, "Maker", settings.maker, IsPrintable);
  Take(file, "Notice", settings.notice, IsPrintable);
  Take(file, "Web", settings.webAddress, IsWebAddress);
  Take(file, "Email", settings.email, IsEmailAddress);
  return settings;
}

AboutSettings LoadAboutSettings(const std::string& path) {
  const std::optional<platform::IniFile> file = platform::IniFile::load(path);
  return file ? ApplyAboutSettings(DefaultAboutSettings(), *file) : DefaultAboutSettings();
}

}  // namespace brevix::app
