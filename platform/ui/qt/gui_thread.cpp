#include "platform/ui/qt/gui_thread.h"

#include <atomic>

namespace brevix::ui::qt {

namespace {
std::atomic<bool> closing{false};
}

std::mutex& guiWaitMutex() {
  static std::mutex mutex;
  return mutex;
}

std::condition_variable& guiWaitSignal() {
  static std::condition_variable signal;
  return signal;
}

bool guiClosing() { return closing.load(); }

void armGuiWaiters() { closing.store(false); }

void releaseGuiWaiters() {
  {
    std::lock_guard lock(guiWaitMutex());
    closing.store(true);
  }
  guiWaitSignal().notify_all();
}

}  // namespace brevix::ui::qt
