// Reporting a failure: the message id becomes the pending error of the
// export in progress and, through the message library, the calling
// thread's last error.
#pragma once

#include <cstdint>

#include "comm/core/library_state.h"
#include "comm/misc_comm_api.h"
#include "msg/tovrel.h"

namespace brevix::comm {

// A message of the library's own table (ids 400..411), module code 0x4D43.
template <typename... Args>
void ReportOwnMessage(std::uint32_t messageId, Args... args) {
  CommLibraryState& state = LibraryState();
  state.pendingError = messageId;
  TOVRELSetLastErrorID(state.moduleHandle, messageId, kCommModuleCode, 0u,
                       args...);
}

// A message of the message library's table, with the module code the
// caller names (0x4D43, or 0x4D47 for the reports made in its name).
template <typename... Args>
void ReportTovrelMessage(std::uint32_t messageId, std::uint16_t moduleCode, Args... args) {
  LibraryState().pendingError = messageId;
  TOVRELSetLastErrorID(nullptr, messageId, moduleCode, 0u, args...);
}

// The message-box rule that ends a failed export: when an error is pending
// and bit 0 of the error mode is set, show the thread's last error.
void ShowPendingError();

}  // namespace brevix::comm
