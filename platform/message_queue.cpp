#include "platform/message_queue.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/tick.h"

namespace brevix::platform {

namespace {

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

}  // namespace

struct Window {
  WindowProc proc;
  std::shared_ptr<ThreadQueue> queue;
  std::map<std::uintptr_t, Timer> timers;  // guarded by the registry
};

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<Window*, std::shared_ptr<Window>> live;
};

// Never destroyed: threads may still post while the process exits.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

std::shared_ptr<Window> lookup(WindowHandle window) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.live.find(window);
  return found == r.live.end() ? nullptr : found->second;
}

bool isLive(const std::shared_ptr<Window>& window) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.live.find(window.get());
  return found != r.live.end() && found->second == window;
}

void complete(SentCall& call, bool handled, LRESULT result) {
  {
    std::lock_guard lock(call.mutex);
    call.done = true;
    call.handled = handled;
    call.result = result;
  }
  if (call.sender) call.sender->waiter.wake();
}

void callWakeHook(ThreadQueue& queue) {
  if (!queue.hasHook) return;
  std::lock_guard lock(queue.hookMutex);
  if (queue.wakeHook) queue.wakeHook();
}

void notifyOwner(ThreadQueue& queue) {
  queue.waiter.wake();
  callWakeHook(queue);
}

void failSent(std::deque<std::shared_ptr<SentCall>>& calls) {
  for (auto& call : calls) complete(*call, false, 0);
  calls.clear();
}

// Drops what is queued for `window`, answering its waiting senders.
void purge(ThreadQueue& queue, const std::shared_ptr<Window>& window) {
  std::deque<std::shared_ptr<SentCall>> dropped;
  {
    std::lock_guard lock(queue.mutex);
    std::erase_if(queue.posted, [&](const Posted& p) { return p.window == window; });
    for (auto it = queue.sent.begin(); it != queue.sent.end();) {
      if ((*it)->window == window) {
        dropped.push_back(*it);
        it = queue.sent.erase(it);
      } else {
        ++it;
      }
    }
  }
  failSent(dropped);
}

// A thread's windows end with it, as do the messages still queued for them.
void closeQueue(const std::shared_ptr<ThreadQueue>& queue) {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.live, [&](const auto& entry) { return entry.second->queue == queue; });
  }
  std::deque<std::shared_ptr<SentCall>> dropped;
  {
    std::lock_guard lock(queue->mutex);
    queue->closed = true;
    dropped.swap(queue->sent);
    queue->posted.clear();
  }
  {
    std::lock_guard lock(queue->hookMutex);
    queue->hasHook = false;
    queue->wakeHook = nullptr;
  }
  failSent(dropped);
}

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) closeQueue(queue);
  }
};

thread_local QueueHolder queueHolder;

const std::shared_ptr<ThreadQueue>& currentQueue() {
  if (!queueHolder.queue) {
    queueHolder.queue = std::make_shared<ThreadQueue>();
    queueHolder.queue->owner = currentThreadId();
  }
  return queueHolder.queue;
}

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

bool isDue(const Timer& timer, std::uint32_t now) {
  return ticksBetween(timer.last, now) >= timer.period;
}

void rearmTimerWatch();

int fireDueTimers(const std::shared_ptr<ThreadQueue>& queue) {
  const std::uint32_t now = processClock().now();
  std::vector<std::pair<std::shared_ptr<Window>, std::uintptr_t>> due;
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    for (auto& [handle, window] : r.live) {
      if (window->queue != queue) continue;
      for (auto& [id, timer] : window->timers) {
        if (!isDue(timer, now)) continue;
        timer.last = now;
        timer.announced = false;
        due.emplace_back(window, id);
      }
    }
  }
  // The watch skipped these while they waited; it must plan their next turn.
  if (!due.empty() && queue->hasHook) rearmTimerWatch();
  int count = 0;
  for (auto& [window, id] : due) {
    bool stillSet;
    {
      std::lock_guard lock(r.mutex);
      stillSet = r.live.count(window.get()) != 0 && window->timers.count(id) != 0;
    }
    if (!stillSet) continue;
    window->proc(window.get(), WM_TIMER, id, 0);
    ++count;
  }
  return count;
}

// Ticks until the first timer of `queue` comes due (0 when one is due).
std::optional<std::uint32_t> nextTimerDelay(const std::shared_ptr<ThreadQueue>& queue,
                                            std::uint32_t now) {
  std::optional<std::uint32_t> delay;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [handle, window] : r.live) {
    if (window->queue != queue) continue;
    for (auto& [id, timer] : window->timers) {
      const std::uint32_t elapsed = ticksBetween(timer.last, now);
      const std::uint32_t left = elapsed >= timer.period ? 0 : timer.period - elapsed;
      delay = delay ? std::min(*delay, left) : left;
    }
  }
  return delay;
}

// Tells the wake hooks of owners whose timers came due, once per due time.
// Returns the ticks until the next timer of a hooked owner comes due.
std::optional<std::uint32_t> announceDueTimers(Clock& clock) {
  const std::uint32_t now = clock.now();
  std::set<std::shared_ptr<ThreadQueue>> toWake;
  std::optional<std::uint32_t> delay;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [handle, window] : r.live) {
      if (!window->queue->hasHook) continue;
      for (auto& [id, timer] : window->timers) {
        if (timer.announced) continue;
        if (isDue(timer, now)) {
          timer.announced = true;
          toWake.insert(window->queue);
        } else {
          const std::uint32_t left = timer.period - ticksBetween(timer.last, now);
          delay = delay ? std::min(*delay, left) : left;
        }
      }
    }
  }
  for (const auto& queue : toWake) callWakeHook(*queue);
  return delay;
}

// Notices due timers for hooked owners while time runs by itself. A
// virtual clock reports its moves through the listener instead.
struct TimerWatch {
  static constexpr std::uint32_t kLongestNap = 1000;
  Waiter waiter;
  std::once_flag started;

  void start() {
    std::call_once(started, [this] { std::thread([this] { run(); }).detach(); });
  }

  [[noreturn]] void run() {
    for (;;) {
      Clock& clock = processClock();
      std::uint32_t nap = kLongestNap;
      if (&clock == &systemClock()) {
        if (auto delay = announceDueTimers(clock)) nap = std::min(nap, *delay);
      }
      SystemClock& real = systemClock();
      real.park(waiter, real.now(), nap);
    }
  }
};

TimerWatch& timerWatch() {
  static TimerWatch* instance = new TimerWatch;
  return *instance;
}

void rearmTimerWatch() { timerWatch().waiter.wake(); }

void onVirtualTime() { announceDueTimers(processClock()); }

[[maybe_unused]] const bool listening = (setVirtualTimeListener(onVirtualTime), true);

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

bool setTimer(WindowHandle handle, std::uintptr_t id, std::uint32_t ms) {
  std::shared_ptr<ThreadQueue> queue;
  {
    const std::uint32_t now = processClock().now();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.live.find(handle);
    if (found == r.live.end()) return false;
    found->second->timers[id] = Timer{std::max<std::uint32_t>(ms, 1), now, false};
    queue = found->second->queue;
  }
  queue->waiter.wake();  // a waiting owner re-plans its nap
  rearmTimerWatch();
  return true;
}

bool killTimer(WindowHandle handle, std::uintptr_t id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.live.find(handle);
  return found != r.live.end() && found->second->timers.erase(id) != 0;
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
  timerWatch().start();
  timerWatch().waiter.wake();
  // Whatever came due before the hook existed was announced to nobody.
  callWakeHook(*queue);
}

}  // namespace brevix::platform
