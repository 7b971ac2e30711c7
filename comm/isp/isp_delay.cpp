// A busy wait on the millisecond tick counter: it keeps the processor for
// the whole delay, as callers timing hardware expect.
#include "comm/misc_comm_api.h"
#include "platform/tick.h"

namespace platform = brevix::platform;

extern "C" {

MISC_API uint32_t MISCDelay(uint32_t milliseconds) {
  const uint32_t start = platform::tickCount();
  uint32_t elapsed = 0;
  do {
    elapsed = platform::ticksBetween(start, platform::tickCount());
  } while (elapsed < milliseconds);
  return elapsed;
}

}  // extern "C"
