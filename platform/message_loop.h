/*
 * The message loop for C callers: a thread without a loop of its own lets
 * the windows it owns (such as libcomm's serial notification window, which
 * belongs to the thread that started the first polled serial transfer) run
 * their messages and timers by calling this now and then.
 */
#ifndef BREVIX_PLATFORM_MESSAGE_LOOP_H
#define BREVIX_PLATFORM_MESSAGE_LOOP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Waits up to timeoutMs ticks for a message or timer of the calling
 * thread's windows to come due, then runs all that are due. 0 runs what is
 * due now without waiting. Returns how many ran (0 after a time-out). */
__attribute__((visibility("default"))) int BrevixWaitAndDispatch(uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* BREVIX_PLATFORM_MESSAGE_LOOP_H */
