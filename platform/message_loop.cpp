#include "platform/message_loop.h"

#include "platform/message_queue.h"

extern "C" int BrevixWaitAndDispatch(uint32_t timeoutMs) {
  try {
    return brevix::platform::waitAndDispatch(timeoutMs);
  } catch (...) {
    return 0;  // a window procedure's exception never reaches a C caller
  }
}
