#include "app/services/help.h"

#include <sys/stat.h>

#include "app/services/service_commands.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> FindHelpFile(const std::string& workDir) {
  for (const char* name : {kHelpFileName, kHelpGuideName}) {
    const std::string path = workDir + name;
    if (IsRegularFile(path)) return path;
  }
  return std::nullopt;
}

HelpOpen OpenHelpFile(const std::string& workDir) {
  const std::optional<std::string> path = FindHelpFile(workDir);
  if (!path) return HelpOpen::FileMissing;
  return ui::prompter().shellOpen(*path) ? HelpOpen::Opened : HelpOpen::ViewerFailed;
}

// A viewer that cannot start is reported like a missing file: either way
// the user sees no help.
void ServiceCommands::OpenHelp() {
  if (OpenHelpFile(m_workDir) != HelpOpen::Opened) {
    m_host.ShowMessage(kHelpFileError, "Warning", ui::MB_OK | ui::MB_ICONWARNING);
  }
}

}  // namespace brevix::app
