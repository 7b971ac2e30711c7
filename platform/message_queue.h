// Windows without pixels: message targets owned by a thread, with a queue
// per thread, messages posted or sent from any thread, and timers.
//
// Only the owning thread runs a window's procedure. A thread with its own
// loop (Qt) registers a wake hook and calls dispatchPending() when woken;
// a thread without one calls waitAndDispatch() or pumpMessages().
// A thread's windows are destroyed when the thread ends.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/thread.h"

namespace brevix::platform {

struct Window;
using WindowHandle = Window*;  // opaque; never dereference outside platform

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr std::uint32_t WM_TIMER = 0x0113;         // wParam = timer id
constexpr std::uint32_t WM_DEVICECHANGE = 0x0219;
constexpr std::uint32_t WM_USER = 0x0400;

using WindowProc = std::function<LRESULT(WindowHandle, std::uint32_t message, WPARAM, LPARAM)>;

// Creates a window owned by the calling thread; null when `proc` is empty.
WindowHandle createWindow(WindowProc proc);
// From any thread. Its queued messages and timers go with it; senders
// waiting on it get 0. False when it is not a window.
bool destroyWindow(WindowHandle window);
// Safe for any value, stale or garbage: a lookup, never a dereference.
bool isWindow(WindowHandle window);
ThreadId windowThreadId(WindowHandle window);  // 0 when not a window

// Queues a message for the owner; never blocks. False when not a window.
bool postMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

constexpr std::uint32_t kSendTimeoutMs = 10000;
// On the owner thread a direct call. From another thread: queued ahead of
// posted messages, and the sender waits for the owner to handle it (while
// waiting, it handles messages sent to its own windows). Bounded by
// `timeoutMs` of real time; false when it ran out or the window was not or
// stopped being a window (the message may still be handled later).
bool sendMessageTimeout(WindowHandle window, std::uint32_t message, WPARAM wParam,
                        LPARAM lParam, std::uint32_t timeoutMs, LRESULT* result);
// sendMessageTimeout with kSendTimeoutMs; 0 when it fails.
LRESULT sendMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Every `ms` ticks of the process clock the window gets WM_TIMER with `id`
// (one message however late the owner is). Setting an existing id restarts
// it with the new period.
bool setTimer(WindowHandle window, std::uintptr_t id, std::uint32_t ms);
bool killTimer(WindowHandle window, std::uintptr_t id);

// Runs, on the calling thread, everything due for its windows: sent
// messages, then posted ones, then timers that have come due. Returns how
// many procedures ran.
int dispatchPending();
// Waits up to timeoutMs ticks for something to come due, then dispatches
// all that is due. Returns how many ran (0 after a time-out).
int waitAndDispatch(std::uint32_t timeoutMs);
// The plain message loop for threads without their own: dispatches for
// durationMs ticks of the process clock. Returns how many ran.
int pumpMessages(std::uint32_t durationMs);

// Called (from the thread that made it so) when a message for the calling
// thread is queued or one of its timers comes due; the hook should arrange
// a dispatchPending() on the owner thread and must not block. Empty removes
// it. Applies to the calling thread only. The hook runs under a lock that
// clearing it waits for, so it must neither block nor post or send itself.
// Installing a hook calls it once, for what was pending before it existed.
void setWakeHook(std::function<void()> hook);

}  // namespace brevix::platform
