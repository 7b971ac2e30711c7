// Threads, their 32-bit ids, and hooks that run when a thread ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace brevix::platform {

using ThreadId = std::uint32_t;

// The calling thread's system id (never 0, unique among live threads).
// Calling it also arms the thread-exit hooks for the calling thread, so a
// library that keys state by this id hears when the thread ends, whoever
// started it.
ThreadId currentThreadId();

// Called on an ending thread, with its id, after its body has returned.
using ThreadExitHook = void (*)(ThreadId thread, void* context);

// Returns a cookie for removeThreadExitHook, or 0 on failure. Hooks run for
// every thread that called currentThreadId() or was started by Thread.
std::uint64_t addThreadExitHook(ThreadExitHook hook, void* context);
// After this returns, the hook is not running and will not run again
// (call it before the code of the hook is unloaded).
void removeThreadExitHook(std::uint64_t cookie);

// A started thread. Dropping the object without join() detaches the thread,
// as closing a thread handle does; the body must then own what it uses.
class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `body` at once. An empty Thread (running() false) when the
  // system could not start a thread.
  static Thread start(std::function<void()> body);

  bool running() const;  // started and neither joined nor detached
  ThreadId id() const;   // 0 for an empty Thread
  // Waits up to timeoutMs of real time for the body to finish; true when
  // it has and the thread is joined. On false the thread stays joinable.
  bool join(std::uint32_t timeoutMs);
  void detach();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brevix::platform
