// qarm_brevix: the programmer application with its Qt window. An argument
// is a file to open at start.
#include "app/language/translation.h"
#include "app/services/clock_setting.h"
#include "app/services/language_setting.h"
#include "app/startup/command_line.h"
#include "app/startup/install_paths.h"
#include "app/startup/startup.h"
#include "platform/dynlib.h"
#include "platform/ui/qt/qt_session.h"

int main(int argc, char** argv) {
  const std::string startFolder = brevix::app::CurrentFolder();
  const std::string programFolder = brevix::platform::programFolder();
  brevix::app::PreferAttachedHardware(programFolder);
  brevix::app::EnterWorkFolder(programFolder);
  // The language is chosen before any thread starts (it sets LANGUAGE),
  // its catalog opened once Qt has set the locale from the environment.
  brevix::app::SelectLanguage(brevix::app::StartLanguage(brevix::app::kProgrammerSettingsFileName));
  brevix::ui::qt::QtSession session(argc, argv);
  brevix::app::BindCatalog(brevix::app::LocaleFolder(programFolder));
  brevix::app::StartupOptions options;
  options.openAtStart = brevix::app::FileToOpen(argc, argv, startFolder).value_or("");
  brevix::app::CProgrammerApp app(std::move(options));
  return app.InitInstance() == brevix::app::StartupOutcome::WindowRan ? 0 : 1;
}
