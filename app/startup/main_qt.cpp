// qarm_brevix: the programmer application with its Qt window. An argument
// is a file to open at start.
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
  brevix::ui::qt::QtSession session(argc, argv);
  brevix::app::StartupOptions options;
  options.openAtStart = brevix::app::FileToOpen(argc, argv, startFolder).value_or("");
  brevix::app::CProgrammerApp app(std::move(options));
  return app.InitInstance() == brevix::app::StartupOutcome::WindowRan ? 0 : 1;
}
