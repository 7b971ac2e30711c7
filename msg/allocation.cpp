#include "msg/allocation.h"

#include <atomic>
#include <cstdlib>

namespace brevix::msg {
namespace {

// Allocations left before the one that fails; 0 means none is armed.
std::atomic<unsigned> countdown{0};

bool armedFailureDue() {
  unsigned left = countdown.load();
  while (left != 0) {
    if (countdown.compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}

}  // namespace

void* allocate(std::size_t size) {
  if (armedFailureDue()) return nullptr;
  return std::malloc(size);
}

void release(void* block) { std::free(block); }

void failNthAllocation(unsigned nth) { countdown.store(nth); }

}  // namespace brevix::msg
