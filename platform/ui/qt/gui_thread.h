// Runs a piece of work on the GUI thread and waits for it: at once when
// already there, else queued to the GUI thread's loop. The wait ends early,
// with the fallback value, when the GUI shuts down first or `stop` is
// requested; work that has not begun by then never runs.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

namespace brevix::ui::qt {

// Set while the GUI session shuts down; wakes every waiting caller.
void releaseGuiWaiters();
void armGuiWaiters();
bool guiClosing();
std::mutex& guiWaitMutex();
std::condition_variable& guiWaitSignal();

template <typename Result, typename Fn>
Result onGuiThread(Fn fn, Result fallback, std::stop_token stop = {}) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || guiClosing() || stop.stop_requested()) return fallback;
  if (QThread::currentThread() == app->thread()) return fn();
  struct Call {
    bool done = false;
    Result result;
  };
  auto call = std::make_shared<Call>();
  call->result = fallback;
  QMetaObject::invokeMethod(
      app,
      [call, fn, stop]() mutable {
        if (stop.stop_requested()) return;  // nobody waits for it any more
        Result r = fn();
        std::lock_guard lock(guiWaitMutex());
        call->result = r;
        call->done = true;
        guiWaitSignal().notify_all();
      },
      Qt::QueuedConnection);
  // Declared before the lock: it must outlive the wait, and its callback
  // takes the mutex.
  const std::stop_callback wake(stop, [] {
    std::lock_guard lock(guiWaitMutex());
    guiWaitSignal().notify_all();
  });
  std::unique_lock lock(guiWaitMutex());
  guiWaitSignal().wait(lock, [&] { return call->done || guiClosing() || stop.stop_requested(); });
  return call->done ? call->result : fallback;
}

}  // namespace brevix::ui::qt
