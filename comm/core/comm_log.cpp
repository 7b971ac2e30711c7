#include "comm/core/comm_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "comm/core/library_state.h"
#include "platform/file.h"

namespace brevix::comm {

namespace {

constexpr std::size_t kLogTextBuffer = 260;  // 259 characters and the terminator

// Guards only the path text; the file itself has no lock, so two threads
// logging at once may lose fragments, as an open without sharing implies.
std::mutex logPathMutex;

platform::File OpenLog(CommLibraryState& state) {
  using platform::File;
  using platform::FileAccess;
  using platform::FileCreation;
  using platform::FileShare;
  std::string path;
  FileCreation creation = FileCreation::openExisting;
  {
    std::lock_guard guard(logPathMutex);
    if (state.logPath.empty()) {
      // The first fragment of a load starts a new, empty log.
      state.logPath = state.moduleFolder + "Comm.log";
      creation = FileCreation::createAlways;
    }
    path = state.logPath;
  }
  return File::open(path, FileAccess::readWrite, FileShare::none, creation);
}

}  // namespace

bool LogEnabled() { return LibraryState().logEnabled != 0; }

void WriteCommLog(const char* format, ...) {
  CommLibraryState& state = LibraryState();
  platform::File log = OpenLog(state);
  if (!log.isOpen()) return;
  log.seek(0, platform::SeekFrom::end);

  char text[kLogTextBuffer];
  va_list arguments;
  va_start(arguments, format);
  const int formatted = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (formatted < 0) return;

  log.write(text, std::strlen(text));
  log.flush();
  log.close();
}

}  // namespace brevix::comm
