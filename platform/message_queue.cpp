// Windows, their messages and the dispatch loops. The per-thread queues and
// the window table live in message_queue_state.cpp, timers in
// message_timers.cpp.
#include "platform/message_queue.h"

#include <algorithm>
#include <optional>

#include "platform/message_queue_state.h"
#include "platform/tick.h"

namespace brevix::platform {

using namespace queue_state;

namespace {

int handleSent(ThreadQueue& queue) {
  int count = 0;
  for (;;) {
    std::shared_ptr<SentCall> call;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) return count;
      call = queue.sent.front();
      queue.sent.pop_front();
    }
    if (isLive(call->window)) {
      const LRESULT result = call->window->proc(call->window.get(), call->message, call->wParam,
                                                call->lParam);
      complete(*call, true, result);
      ++count;
    } else {
      complete(*call, false, 0);
    }
  }
}

std::optional<Posted> takePosted(ThreadQueue& queue) {
  std::lock_guard lock(queue.mutex);
  if (queue.posted.empty()) return std::nullopt;
  Posted message = std::move(queue.posted.front());
  queue.posted.pop_front();
  return message;
}

}  // namespace

WindowHandle createWindow(WindowProc proc) {
  if (!proc) return nullptr;
  auto window = std::make_shared<Window>();
  window->proc = std::move(proc);
  window->queue = currentQueue();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.live.emplace(window.get(), window);
  return window.get();
}

bool destroyWindow(WindowHandle handle) {
  std::shared_ptr<Window> window;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.live.find(handle);
    if (found == r.live.end()) return false;
    window = std::move(found->second);
    r.live.erase(found);
    window->timers.clear();
  }
  purge(*window->queue, window);
  return true;
}

bool isWindow(WindowHandle window) { return lookup(window) != nullptr; }

ThreadId windowThreadId(WindowHandle handle) {
  const auto window = lookup(handle);
  return window ? window->queue->owner : 0;
}

bool postMessage(WindowHandle handle, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  auto window = lookup(handle);
  if (!window) return false;
  // Held here: once queued, the owner may handle the message, end and drop it.
  const std::shared_ptr<ThreadQueue> queue = window->queue;
  {
    std::lock_guard lock(queue->mutex);
    if (queue->closed) return false;
    queue->posted.push_back({std::move(window), message, wParam, lParam});
  }
  notifyOwner(*queue);
  return true;
}

bool sendMessageTimeout(WindowHandle handle, std::uint32_t message, WPARAM wParam,
                        LPARAM lParam, std::uint32_t timeoutMs, LRESULT* result) {
  auto window = lookup(handle);
  if (!window) return false;
  const std::shared_ptr<ThreadQueue>& self = currentQueue();
  if (window->queue == self) {
    const LRESULT answer = window->proc(handle, message, wParam, lParam);
    if (result) *result = answer;
    return true;
  }
  auto call = std::make_shared<SentCall>();
  call->window = window;
  call->message = message;
  call->wParam = wParam;
  call->lParam = lParam;
  call->sender = self;
  const std::shared_ptr<ThreadQueue> target = window->queue;
  {
    std::lock_guard lock(target->mutex);
    if (target->closed) return false;
    target->sent.push_back(call);
  }
  // A window destroyed since the lookup has had its queue purged already:
  // take the call back rather than wait for an answer that cannot come.
  if (!isLive(window)) {
    std::lock_guard lock(target->mutex);
    const auto queued = std::find(target->sent.begin(), target->sent.end(), call);
    if (queued != target->sent.end()) {
      target->sent.erase(queued);
      return false;
    }
  }
  notifyOwner(*target);
  // Handling what is sent to us meanwhile keeps two threads that send to
  // each other from waiting on each other.
  waitUntil(systemClock(), self->waiter, timeoutMs, [&] {
    handleSent(*self);
    std::lock_guard lock(call->mutex);
    return call->done;
  });
  std::lock_guard lock(call->mutex);
  if (!call->handled) return false;
  if (result) *result = call->result;
  return true;
}

LRESULT sendMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  return sendMessageTimeout(window, message, wParam, lParam, kSendTimeoutMs, &result) ? result : 0;
}

int dispatchPending() {
  const std::shared_ptr<ThreadQueue> queue = currentQueue();
  int count = handleSent(*queue);
  // Only what was posted before this call: a procedure that keeps posting
  // to itself cannot hold the thread here for ever.
  std::size_t budget;
  {
    std::lock_guard lock(queue->mutex);
    budget = queue->posted.size();
  }
  for (; budget > 0; --budget) {
    std::optional<Posted> message = takePosted(*queue);
    if (!message) break;
    if (isLive(message->window)) {
      message->window->proc(message->window.get(), message->message, message->wParam,
                            message->lParam);
      ++count;
    }
    count += handleSent(*queue);
  }
  return count + fireDueTimers(queue);
}

int waitAndDispatch(std::uint32_t timeoutMs) {
  const std::shared_ptr<ThreadQueue> queue = currentQueue();
  Clock& clock = processClock();
  const std::uint32_t start = clock.now();
  for (;;) {
    if (const int count = dispatchPending()) return count;
    const std::uint32_t now = clock.now();
    const std::uint32_t elapsed = ticksBetween(start, now);
    if (elapsed >= timeoutMs) return 0;
    std::uint32_t span = timeoutMs;
    if (auto delay = nextTimerDelay(queue, now)) {
      span = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(timeoutMs, std::uint64_t{elapsed} + *delay));
    }
    clock.park(queue->waiter, start, span);
  }
}

int pumpMessages(std::uint32_t durationMs) {
  Clock& clock = processClock();
  const std::uint32_t start = clock.now();
  int count = 0;
  for (;;) {
    const std::uint32_t elapsed = ticksBetween(start, clock.now());
    if (elapsed >= durationMs) return count;
    count += waitAndDispatch(durationMs - elapsed);
  }
}

void setWakeHook(std::function<void()> hook) {
  const std::shared_ptr<ThreadQueue>& queue = currentQueue();
  const bool installing = static_cast<bool>(hook);
  {
    std::lock_guard lock(queue->hookMutex);
    queue->wakeHook = std::move(hook);
    queue->hasHook = installing;
  }
  if (!installing) return;
  watchTimersForHooks();
  // Whatever came due before the hook existed was announced to nobody.
  callWakeHook(*queue);
}

}  // namespace brevix::platform
