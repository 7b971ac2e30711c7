// The user guide, opened with the desktop's viewer. The program looks for
// the compiled help file by its name in the work directory; where no viewer
// for that format exists, the HTML guide of the same name beside it serves.
// A window that speaks English opens the English guide first.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/language/language.h"
#include "app/language/translation.h"

namespace brevix::app {

inline constexpr const char* kHelpFileName = "QARM_Brevix Flash编程器用户手册.chm";
inline constexpr const char* kHelpGuideName = "QARM_Brevix Flash编程器用户手册.html";
inline constexpr const char* kEnglishHelpGuideName = "QARM_Brevix Flash Programmer user guide.html";
// Every guide the program may open, as the work folder is given them.
inline constexpr std::array<const char*, 3> kHelpFiles = {kHelpFileName, kHelpGuideName, kEnglishHelpGuideName};
inline constexpr const char* kHelpFileError = N_("File error！");

// The file to open for a window in `language`: its guide when present (the
// English one for English), else the compiled help, else the HTML guide;
// nothing when none is there.
std::optional<std::string> FindHelpFile(const std::string& workDir, Language language = Language::Original);

enum class HelpOpen { Opened, FileMissing, ViewerFailed };

// Hands the help file to the prompter's shell open; `path` gets the file
// that was found.
HelpOpen OpenHelpFile(const std::string& workDir, Language language = Language::Original, std::string* path = nullptr);

}  // namespace brevix::app
