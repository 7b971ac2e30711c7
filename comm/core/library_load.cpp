/*
 * Sets up the library-wide state when the shared library is loaded and takes it down when it is
 * unloaded. The loader calls both halves through the two hooks at the end, so no export has to
 * start them. The module's folder is found early in the set-up because the log switch is read from
 * a file there.
 */
#include "comm/core/library_load.h"

#include <cstring>

#include "comm/core/cfgmgr_lib.h"
#include "comm/core/library_state.h"
#include "comm/core/string_table.h"
#include "platform/ini.h"
#include "platform/message_queue.h"
#include "platform/module_resources.h"
#include "platform/os_version.h"

namespace brevix::comm {

int ReadLogSwitch(const std::string& folder) {
  return platform::profileInt("LOG Field", "Driver", 0, folder + "Comm.ini");
}

// Keeps the slash, since callers append a file name directly: "/opt/x/lib.so" gives "/opt/x/". A
// path without a slash gives an empty folder, which makes those names relative.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void AttachLibrary() {
  CommLibraryState& state = LibraryState();
  state.logEnabled = 0;
  // The function's own address identifies the module that contains this code, not the program that
  // loaded it.
  state.moduleHandle = platform::moduleOf(reinterpret_cast<const void*>(&AttachLibrary));
  state.moduleFolder = FolderOf(platform::modulePath(state.moduleHandle));
  state.notifyWindow = nullptr;
  state.pollPeriod = 100;

  state.osVersion = {};
  state.osVersion.dwOSVersionInfoSize = platform::kOsVersionInfoSize;
  platform::queryOsVersion(&state.osVersion);

  state.errorMode = 0xFFFFFFFFu;
  state.logEnabled = ReadLogSwitch(state.moduleFolder);
  state.logPath.clear();
  state.lastInQueueSize = 0;
  state.lastOutQueueSize = 0;
  state.pendingError = 0;

  platform::registerModuleResources(state.moduleHandle, CommStrings(), {});
  CCfgMgrLib::Instance().Load();
}

void DetachLibrary() {
  CommLibraryState& state = LibraryState();
  CCfgMgrLib::Instance().Unload();
  platform::unregisterModuleResources(state.moduleHandle);
  state.moduleHandle = nullptr;
  // The exchange takes the handle out in one step, so this and MISCDestroyCommWnd cannot both
  // destroy the same window.
  platform::WindowHandle window = state.notifyWindow.exchange(nullptr);
  if (platform::isWindow(window)) platform::destroyWindow(window);
  std::memset(&state.osVersion, 0, sizeof state.osVersion);
}

namespace {

__attribute__((constructor)) void OnLibraryLoad() { AttachLibrary(); }
__attribute__((destructor)) void OnLibraryUnload() { DetachLibrary(); }

}  // namespace

}  // namespace brevix::comm
