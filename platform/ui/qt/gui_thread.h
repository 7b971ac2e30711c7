// Runs a piece of work on the GUI thread and waits for it: at once when
// already there, else queued to the GUI thread's loop. The wait ends early,
// with the fallback value, when the GUI shuts down first.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace brevix::ui::qt {

// Set while the GUI session shuts down; wakes every waiting caller.
void releaseGuiWaiters();
void armGuiWaiters();
bool guiClosing();
std::mutex& guiWaitMutex();
std::condition_variable& guiWaitSignal();

template <typename Result, typename Fn>
Result onGuiThread(Fn fn, Result fallback) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || guiClosing()) return fallback;
  if (QThread::currentThread() == app->thread()) return fn();
  struct Call {
    bool done = false;
    Result result;
  };
  auto call = std::make_shared<Call>();
  call->result = fallback;
  QMetaObject::invokeMethod(
      app,
      [call, fn]() mutable {
        Result r = fn();
        std::lock_guard lock(guiWaitMutex());
        call->result = r;
        call->done = true;
        guiWaitSignal().notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(guiWaitMutex());
  guiWaitSignal().wait(lock, [&] { return call->done || guiClosing(); });
  return call->result;
}

}  // namespace brevix::ui::qt
