// The library-wide state record. It has no lock: its fields are plain
// values written by the export in progress (atomic only so that the poll
// threads and the notification window's thread may touch them too).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/message_queue.h"
#include "platform/module_resources.h"
#include "platform/os_version.h"

namespace brevix::comm {

constexpr std::uint16_t kCommModuleCode = 0x4D43;   // our reports
constexpr std::uint16_t kTovrelModuleCode = 0x4D47;  // reports in the message library's name

struct CommLibraryState {
  // Source of strings 1, 2 and 400..411; its folder holds Comm.ini and Comm.log.
  platform::ModuleHandle moduleHandle = nullptr;
  std::string moduleFolder;  // ends in '/'
  std::atomic<std::int32_t> logEnabled{0};
  // The serial notification window; the serial channel creates it.
  std::atomic<platform::WindowHandle> notifyWindow{nullptr};
  // Message id reported during the current export call, 0 when none.
  std::atomic<std::uint32_t> pendingError{0};
  // Bit 0: show a message box after a failed export.
  std::atomic<std::uint32_t> errorMode{0xFFFFFFFFu};
  platform::OsVersionInfo osVersion{};
  // Queue sizes of the latest serial or parallel open; 0 after its close.
  std::atomic<std::uint32_t> lastInQueueSize{0};
  std::atomic<std::uint32_t> lastOutQueueSize{0};
  std::uint32_t pollPeriod = 100;  // ms
  std::string logPath;             // built at the first log line of a load
};

CommLibraryState& LibraryState();

// Platform id 2 selects the NT-family code paths.
inline bool IsNtFamily() {
  return LibraryState().osVersion.dwPlatformId == platform::kPlatformNt;
}

}  // namespace brevix::comm
