// What the About box says about the maker: built-in defaults, each of which
// the [About] section of "about.ini" in the work directory may replace.
//
//   [About]
//   Maker=...    the box's caption
//   Notice=...   the legal notice line
//   Web=...      the web address, shown and linked (http:// or https:// only)
//   Email=...    the address behind "Contact Us"
#pragma once

#include <string>

#include "platform/ini.h"

namespace brevix::app {

inline constexpr const char* kAboutSettingsFileName = "about.ini";

struct AboutSettings {
  std::string maker;
  std::string notice;
  std::string webAddress;
  std::string email;
};

AboutSettings DefaultAboutSettings();
// The defaults with the file's valid values in their place. A link value
// that is not a plain web or e-mail address is ignored: the shell would
// open whatever it names.
AboutSettings LoadAboutSettings(const std::string& path);
AboutSettings ApplyAboutSettings(AboutSettings settings, const platform::IniFile& file);

bool IsWebAddress(const std::string& text);
bool IsEmailAddress(const std::string& text);
std::string MailLink(const std::string& email);

}  // namespace brevix::app
