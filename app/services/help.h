// The user guide, opened with the desktop's viewer. The program looks for
// the compiled help file by its name in the work directory; where no viewer
// for that format exists, the HTML guide of the same name beside it serves.
#pragma once

#include <optional>
#include <string>

namespace brevix::app {

inline constexpr const char* kHelpFileName = "QARM_Brevix Flash编程器用户手册.chm";
inline constexpr const char* kHelpGuideName = "QARM_Brevix Flash编程器用户手册.html";
inline constexpr const char* kHelpFileError = "File error！";

// The file to open: the compiled help when present, else the HTML guide;
// nothing when neither is there.
std::optional<std::string> FindHelpFile(const std::string& workDir);

enum class HelpOpen { Opened, FileMissing, ViewerFailed };

// Hands the help file to the prompter's shell open.
HelpOpen OpenHelpFile(const std::string& workDir);

}  // namespace brevix::app
