// Every heap block of the library comes from here, so that tests can make
// one of them fail and reach the out-of-memory paths.
#pragma once

#include <cstddef>

namespace brevix::msg {

// A block of `size` bytes, or null when memory ran out (or a test said so).
void* allocate(std::size_t size);
void release(void* block);

// Test control: the `nth` allocation from now on fails (1 = the next one);
// 0 lets every allocation succeed again.
void failNthAllocation(unsigned nth);

}  // namespace brevix::msg
