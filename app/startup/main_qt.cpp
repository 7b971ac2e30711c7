// qarm_brevix: the programmer application with its Qt window.
#include "app/startup/install_paths.h"
#include "app/startup/startup.h"
#include "platform/dynlib.h"
#include "platform/ui/qt/qt_session.h"

int main(int argc, char** argv) {
  brevix::app::EnterWorkFolder(brevix::platform::programFolder());
  brevix::ui::qt::QtSession session(argc, argv);
  brevix::app::CProgrammerApp app;
  return app.InitInstance() == brevix::app::StartupOutcome::WindowRan ? 0 : 1;
}
