// Text for files that are read by other programs of the desktop: our texts
// are UTF-8, such files take the locale's character set.
#pragma once

#include <string>

namespace brevix::app {

// `utf8` in the character set of the current locale. Kept as it is when
// that set is UTF-8, is plain ASCII (the "C" locale) or lacks a character.
std::string ToLocaleText(const std::string& utf8);

}  // namespace brevix::app
