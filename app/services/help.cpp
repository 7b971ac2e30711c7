#include "app/services/help.h"

#include <sys/stat.h>

#include "app/services/service_commands.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

// A guide that exists but that no program on the desktop opens.
constexpr const char* kNoViewer = N_("no program opens %s！   ");

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> FindHelpFile(const std::string& workDir, Language language) {
  const bool english = language == Language::English;
  for (const char* name : {english ? kEnglishHelpGuideName : kHelpFileName, kHelpFileName, kHelpGuideName}) {
    const std::string path = workDir + name;
    if (IsRegularFile(path)) return path;
  }
  return std::nullopt;
}

HelpOpen OpenHelpFile(const std::string& workDir, Language language, std::string* opened) {
  const std::optional<std::string> path = FindHelpFile(workDir, language);
  if (!path) return HelpOpen::FileMissing;
  if (opened != nullptr) *opened = *path;
  return ui::prompter().shellOpen(*path) ? HelpOpen::Opened : HelpOpen::ViewerFailed;
}

// A missing guide is the original's "File error！"; one that no viewer
// opens says so and where it is, for the user to open it.
void ServiceCommands::OpenHelp() {
  std::string path;
  switch (OpenHelpFile(m_workDir, WindowLanguage(), &path)) {
    case HelpOpen::Opened: break;
    case HelpOpen::FileMissing:
      m_host.ShowMessage(Tr(kHelpFileError), Tr("Warning"), ui::MB_OK | ui::MB_ICONWARNING);
      break;
    case HelpOpen::ViewerFailed:
      m_host.ShowMessage(Format(Tr(kNoViewer), path.c_str()), Tr("Warning"), ui::MB_OK | ui::MB_ICONWARNING);
      break;
  }
}

}  // namespace brevix::app
