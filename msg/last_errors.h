// The process-wide list of last errors, one entry per thread, guarded by
// the library's lock. Texts are owned by their entries.
#pragma once

#include <cstdint>
#include <string>

namespace brevix::msg {

// Stores (error id, copy of text) as the thread's entry, appending a new
// entry at the tail when it has none. False when memory ran out; the
// thread's previous entry is then unchanged.
bool storeLastError(std::uint32_t thread, std::uint32_t errorId, const char* text);

// The thread's error id, 0 when it has no entry.
std::uint32_t lastErrorId(std::uint32_t thread);

// The thread's entry text (valid until the entry changes or goes), or the
// shared text of string 6 when the thread has no entry.
const char* lastErrorText(std::uint32_t thread);

// The thread's error id and a copy of its text, for showing it.
struct LastError {
  std::uint32_t id = 0;
  std::string text;
};
LastError lastError(std::uint32_t thread);

void removeLastError(std::uint32_t thread);
void removeAllLastErrors();

}  // namespace brevix::msg
