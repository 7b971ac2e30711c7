// Helpers shared by the exports: the channel lookup and the guard that keeps
// exceptions from crossing the library boundary.
#pragma once

#include <cstdint>

#include "comm/core/channel_table.h"
#include "comm/core/library_state.h"

namespace brevix::comm {

// The open channel behind a handle, held until the call ends (a close in
// another thread waits for it); empty for a stale handle.
inline ChannelUse FindOpenChannel(std::int32_t handle) {
  return CChannelTable::Instance().UseChannel(handle);
}

inline void ClearPendingError() { LibraryState().pendingError = 0; }

// Runs an export's body; anything thrown becomes the export's failure value.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace brevix::comm
