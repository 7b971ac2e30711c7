/*
 * Builds the one shared state record on its first use, so no caller can meet it unconstructed,
 * whatever the order of static initialisation.
 */
#include "comm/core/library_state.h"

#include "comm/core/report.h"

namespace brevix::comm {

CommLibraryState& LibraryState() {
  static CommLibraryState state;
  return state;
}

void ShowPendingError() {
  CommLibraryState& state = LibraryState();
  if (state.pendingError != 0 && (state.errorMode & MISC_ERROR_MODE_MESSAGE_BOX) != 0) {
    TOVRELShowLastError(nullptr, 0, TOVREL_CAPTION_ERROR, TOVREL_MB_OK);
  }
}

}  // namespace brevix::comm
