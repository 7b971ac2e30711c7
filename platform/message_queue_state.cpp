#include "platform/message_queue_state.h"

namespace brevix::platform::queue_state {

namespace {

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

}  // namespace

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

const std::shared_ptr<ThreadQueue>& currentQueue() {
  if (!queueHolder.queue) {
    queueHolder.queue = std::make_shared<ThreadQueue>();
    queueHolder.queue->owner = currentThreadId();
  }
  return queueHolder.queue;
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

void failSent(std::deque<std::shared_ptr<SentCall>>& calls) {
  for (auto& call : calls) complete(*call, false, 0);
  calls.clear();
}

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

void callWakeHook(ThreadQueue& queue) {
  if (!queue.hasHook) return;
  std::lock_guard lock(queue.hookMutex);
  if (queue.wakeHook) queue.wakeHook();
}

void notifyOwner(ThreadQueue& queue) {
  queue.waiter.wake();
  callWakeHook(queue);
}

}  // namespace brevix::platform::queue_state
