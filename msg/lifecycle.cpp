// Load and unload of the library, and the end of each thread that used it.
#include <cstdint>

#include "msg/last_errors.h"
#include "msg/module.h"
#include "msg/settings.h"
#include "platform/thread.h"

namespace brevix::msg {
namespace {

std::uint64_t threadExitCookie = 0;

void forgetEndingThread(platform::ThreadId thread, void*) { removeLastError(thread); }

__attribute__((constructor)) void onLoad() {
  resetSettings();
  registerOwnModule();
  threadExitCookie = platform::addThreadExitHook(&forgetEndingThread, nullptr);
}

__attribute__((destructor)) void onUnload() {
  platform::removeThreadExitHook(threadExitCookie);
  threadExitCookie = 0;
  resetSettings();
  unregisterOwnModule();
  removeAllLastErrors();
}

}  // namespace
}  // namespace brevix::msg
