// What the message queue keeps behind its handles: a queue per thread, the
// table of live windows with their timers, and the calls that the message
// side and the timer side of the queue share. Private to the platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/message_queue.h"
#include "platform/tick.h"

namespace brevix::platform {

namespace queue_state {

struct ThreadQueue;

struct SentCall {
  std::shared_ptr<Window> window;
  std::uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<ThreadQueue> sender;
  std::mutex mutex;
  bool done = false;
  bool handled = false;
  LRESULT result = 0;
};

struct Posted {
  std::shared_ptr<Window> window;
  std::uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
};

struct ThreadQueue {
  ThreadId owner = 0;
  std::mutex mutex;
  std::deque<std::shared_ptr<SentCall>> sent;
  std::deque<Posted> posted;
  bool closed = false;
  Waiter waiter;
  // Recursive, so a hook may post to its own thread; held while the hook
  // runs, so clearing a hook waits for a running call.
  std::recursive_mutex hookMutex;
  std::function<void()> wakeHook;
  std::atomic<bool> hasHook{false};
};

struct Timer {
  std::uint32_t period;
  std::uint32_t last;
  bool announced;  // the wake hook has heard that it is due
};

}  // namespace queue_state

struct Window {
  WindowProc proc;
  std::shared_ptr<queue_state::ThreadQueue> queue;
  std::map<std::uintptr_t, queue_state::Timer> timers;  // guarded by the registry
};

namespace queue_state {

struct Registry {
  std::mutex mutex;
  std::unordered_map<Window*, std::shared_ptr<Window>> live;
};

// Never destroyed: threads may still post while the process exits.
Registry& registry();

std::shared_ptr<Window> lookup(WindowHandle window);
// Still the same live window, not a new one at a reused address.
bool isLive(const std::shared_ptr<Window>& window);

// The calling thread's queue, made on first use; it closes when the thread
// ends, and the thread's windows end with it.
const std::shared_ptr<ThreadQueue>& currentQueue();

void complete(SentCall& call, bool handled, LRESULT result);
void failSent(std::deque<std::shared_ptr<SentCall>>& calls);
// Drops what is queued for `window`, answering its waiting senders.
void purge(ThreadQueue& queue, const std::shared_ptr<Window>& window);

void callWakeHook(ThreadQueue& queue);
// Wakes the owner whether it waits in a wait of ours or in its own loop.
void notifyOwner(ThreadQueue& queue);

// The timer side (message_timers.cpp).
// Runs the procedures of the timers of `queue` that have come due.
int fireDueTimers(const std::shared_ptr<ThreadQueue>& queue);
// Ticks until the first timer of `queue` comes due (0 when one is due).
std::optional<std::uint32_t> nextTimerDelay(const std::shared_ptr<ThreadQueue>& queue,
                                            std::uint32_t now);
// Starts, or wakes, the thread that tells wake hooks of due timers.
void watchTimersForHooks();

}  // namespace queue_state

}  // namespace brevix::platform
