#include "platform/thread.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace brevix::platform {

namespace {

struct HookEntry {
  std::uint64_t cookie;
  ThreadExitHook hook;
  void* context;
};

// Recursive, so that a hook may remove itself; held while hooks run, so
// that removeThreadExitHook returns only when its hook is not running.
struct HookRegistry {
  std::recursive_mutex mutex;
  std::vector<HookEntry> hooks;
  std::uint64_t nextCookie = 1;
};

// Never destroyed: threads may end while the process runs its exit code.
HookRegistry& hookRegistry() {
  static HookRegistry* registry = new HookRegistry;
  return *registry;
}

void runExitHooks(ThreadId thread) {
  HookRegistry& registry = hookRegistry();
  std::lock_guard lock(registry.mutex);
  const std::vector<HookEntry> snapshot = registry.hooks;
  for (const HookEntry& entry : snapshot) {
    const bool stillRegistered =
        std::any_of(registry.hooks.begin(), registry.hooks.end(),
                    [&](const HookEntry& e) { return e.cookie == entry.cookie; });
    if (stillRegistered) entry.hook(thread, entry.context);
  }
}

// Its destructor runs as the thread ends, after the thread's body.
struct ExitNotifier {
  ThreadId id = static_cast<ThreadId>(gettid());
  ~ExitNotifier() { runExitHooks(id); }
};

thread_local ExitNotifier exitNotifier;

}  // namespace

ThreadId currentThreadId() { return exitNotifier.id; }

std::uint64_t addThreadExitHook(ThreadExitHook hook, void* context) {
  if (!hook) return 0;
  HookRegistry& registry = hookRegistry();
  std::lock_guard lock(registry.mutex);
  const std::uint64_t cookie = registry.nextCookie++;
  registry.hooks.push_back({cookie, hook, context});
  return cookie;
}

void removeThreadExitHook(std::uint64_t cookie) {
  HookRegistry& registry = hookRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.hooks, [&](const HookEntry& e) { return e.cookie == cookie; });
}

struct Thread::State {
  std::thread thread;
  Event started{EventReset::manual};
  Event finished{EventReset::manual};
  ThreadId id = 0;
};

Thread::~Thread() { detach(); }

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread Thread::start(std::function<void()> body) {
  Thread result;
  auto state = std::make_shared<State>();
  try {
    state->thread = std::thread([state, body = std::move(body)] {
      state->id = currentThreadId();
      state->started.set();
      body();
      state->finished.set();
    });
  } catch (const std::system_error&) {
    return result;
  }
  result.state_ = std::move(state);
  return result;
}

bool Thread::running() const { return state_ && state_->thread.joinable(); }

ThreadId Thread::id() const {
  if (!state_) return 0;
  // The id is known once the thread runs, a matter of microseconds.
  if (!state_->started.wait(10000, systemClock())) return 0;
  return state_->id;
}

bool Thread::join(std::uint32_t timeoutMs) {
  if (!running()) return false;
  if (!state_->finished.wait(timeoutMs, systemClock())) return false;
  state_->thread.join();  // only the exit hooks are left to run
  state_.reset();
  return true;
}

void Thread::detach() {
  if (running()) state_->thread.detach();
  state_.reset();
}

}  // namespace brevix::platform
