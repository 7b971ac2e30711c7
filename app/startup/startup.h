// CProgrammerApp: decides whether the program may run, checks the product
// data file, loads the device library and runs the main window.
#pragma once

#include <functional>
#include <string>

#include "app/chip/programmer_lock.h"
#include "app/startup/startup_products.h"
#include "devices/ostrave/ostrave.h"
#include "platform/named_mutex.h"

namespace brevix::app {

// qarm_flash takes the same mutex: the two never drive the programmer at once.
inline constexpr const char* kOwnMutexName = kProgrammerLockName;
inline constexpr const char* kSiblingMutexName = "QARM_Pellvox Flash编程器.exe";
// Held by the window program alone, so that a start can tell a window that
// runs already from qarm_flash holding the programmer.
inline constexpr const char* kWindowMutexName = "qarm_brevix window";

enum class StartupOutcome {
  WindowRan,        // the main window ran and closed
  SiblingRunning,
  AlreadyRunning,   // another window runs
  ProgrammerInUse,  // qarm_flash holds the programmer
  DataFileMissing,
  DataFileCorrupt,
  LibraryMissing,
};

class CProgrammerDlg;

struct StartupOptions {
  std::string deviceLibraryName = OSTRAVE_LIBRARY_NAME;
  // Runs the constructed main window until it ends; DoModal by default.
  std::function<void(CProgrammerDlg&)> runWindow;
  // A file the window opens once it is set up, as Ctrl+O would; "" for none.
  std::string openAtStart;
};

class CProgrammerApp {
 public:
  explicit CProgrammerApp(StartupOptions options = {});

  // The start-up routine. Whatever it returns, the program ends after it.
  StartupOutcome InitInstance();

 private:
  bool SiblingRunning();
  bool TakeWindowMutex();
  bool TakeOwnMutex();
  bool OpenProductData();
  bool ProductDataIntact();
  bool LoadDeviceLibrary();
  void RunMainWindow();

  StartupOptions m_options;
  platform::NamedMutex m_windowInstance;  // both held for the life of the process
  platform::NamedMutex m_ownInstance;
  StartupProducts m_products;
};

}  // namespace brevix::app
